// Reading and checking request fields; every refusal is collected per field,
// in the order the fields are checked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra::server {

// One request value: form values are always text; JSON keeps its kind.
struct FieldValue {
    enum class Kind { Text, Integer, Number, Other } kind = Kind::Other;
    std::string text;
    std::int64_t integer = 0;
    double number = 0;
};

class Fields {
public:
    void set(const std::string &name, FieldValue v) { values_[name] = std::move(v); }
    void setText(const std::string &name, std::string v) {
        FieldValue f;
        f.kind = FieldValue::Kind::Text;
        f.text = std::move(v);
        values_[name] = std::move(f);
    }
    const FieldValue *get(const std::string &name) const {
        auto it = values_.find(name);
        return it == values_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, FieldValue> values_;
};

class Errors {
public:
    void add(const std::string &field, const std::string &message);
    bool empty() const { return list_.empty(); }
    bool has(const std::string &field) const;
    const std::string &first() const { return list_.front().second.front(); }
    // {"message": first, "errors": {field: [messages]}}
    std::string toJson() const;

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> list_;
};

bool validUtf8(const std::string &s);
// Whether valid UTF-8 text holds a C0 or C1 control character or DEL.
bool hasControlCharacter(const std::string &s);
// Whether valid UTF-8 text holds a character no stored text may carry: the
// controls above, the line and paragraph separators U+2028 and U+2029, and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069), which would break or reorder lines of receipts, lists and logs.
bool hasForbiddenCharacter(const std::string &s);
// Digits, blanks, "+", "-", "." and parentheses, with at least one digit.
bool isTelephone(const std::string &s);
// "/logos/x.png": one leading "/", then segments of [A-Za-z0-9._-], none
// empty, "." or "..".
bool isPlainFilePath(const std::string &s);
// Centimes of a decimal amount "2500", "2500.5", "2500.50" or ".5" (no sign,
// no exponent); none for other text or more than two decimals. tooPrecise
// tells the two apart.
std::optional<std::int64_t> parseCentimes(std::string_view text, bool *tooPrecise = nullptr);
// Blanks, tabs and line ends removed at both ends.
std::string trimmed(const std::string &s);
// Valid UTF-8 text with Latin, Greek and Cyrillic capitals made small, so that
// "NEW.ONE", "New.One" and "new.one" compare equal.
std::string caseFolded(const std::string &s);

// Why a free text is refused, as every writer checks it (requests and
// administration alike).
constexpr size_t kTelephoneLength = 40;
enum class TextFault { None, Missing, InvalidUtf8, Forbidden, TooLong, NotTelephone };
// Trims text in place, then checks it; Missing only when required.
TextFault checkText(std::string &text, size_t maxLength, bool required = true);
TextFault checkTelephone(std::string &text, bool required = true);
// The fault in plain English for the administration commands ("is required", ...).
std::string describeTextFault(TextFault fault, size_t maxLength);

// Checks fields against a set of rules; each reader records its own refusal.
class Validator {
public:
    Validator(const Fields &fields, Errors &errors) : fields_(fields), errors_(errors) {}

    // Trimmed, non-empty text (or empty allowed when optional), without the
    // characters hasForbiddenCharacter refuses.
    std::optional<std::string> text(const std::string &name, bool required = true,
                                    size_t maxLength = 255);
    // A person's name: text as above, refused with the name's own message.
    std::optional<std::string> name(const std::string &name, bool required = true,
                                    size_t maxLength = 255);
    // A telephone number: trimmed text made of isTelephone's characters.
    std::optional<std::string> telephone(const std::string &name, bool required = true);
    // A password: trimmed valid UTF-8, any other character allowed (a stored
    // password may hold anything).
    std::optional<std::string> secret(const std::string &name, size_t maxLength = 1024);
    // Whole number given as an integer or as decimal digits.
    std::optional<std::int64_t> integer(const std::string &name);
    // Identifier: a whole number of at least 1.
    std::optional<std::int64_t> id(const std::string &name);
    // Non-negative amount given as a number or as decimal text.
    std::optional<double> amount(const std::string &name);
    // The same amount as a whole number of centimes, read from the decimal text
    // (never through floating point): "2500.5" is 250050. More than two decimals
    // are refused.
    std::optional<std::int64_t> centimes(const std::string &name);
    // "dd/MM/yyyy", returned as "yyyy-mm-dd".
    std::optional<std::string> date(const std::string &name);

private:
    const FieldValue *require(const std::string &name);
    std::optional<std::string> plainText(const std::string &name, bool required, size_t maxLength);
    const Fields &fields_;
    Errors &errors_;
};

} // namespace ovra::server
