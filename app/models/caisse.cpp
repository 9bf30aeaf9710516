/*
 * Reads tills and their totals from server replies and converts amounts between francs on the wire
 * and whole centimes in memory. Decimal amounts, whether JSON doubles or texts, end in one
 * digit-by-digit parser, so no arithmetic is done in floating point. A reader that meets a value
 * which is no amount throws, whereas the public converters return nothing and leave the decision
 * to the caller. Writing and display work on the unsigned magnitude and put the sign back last.
 */
#include "models/caisse.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Centimes of a decimal text: [blanks] [sign] digits [. digits] [e [sign] digits] [blanks].
std::optional<qint64> centimesOfText(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    size_t i = 0;
    bool negative = false;
    // The sign is consumed here and applied at the very end, so the steps between handle a
    // magnitude.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    auto digit = [&](size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
    // "2500.50" becomes digits "250050" with scale -2; adding 2 for centimes makes the scale 0,
    // and the result is 250050.
    std::string digits; // significant digits, no leading zeros
    // Counts leading zeros too, which the digit text drops. That is how "0.00" passes as a number
    // while "-" or "." does not.
    int readDigits = 0;
    long long scale = 0; // the value is digits x 10^scale
    for (; digit(i); ++i, ++readDigits)
        if (!digits.empty() || s[i] != '0') digits += s[i];
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; digit(i); ++i, ++readDigits) {
            if (!digits.empty() || s[i] != '0') digits += s[i];
            --scale;
        }
    }
    if (readDigits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
        if (!digit(i)) return std::nullopt;
        // Capped while it is read, so that a very long exponent cannot overflow; the size checks
        // below still refuse such a value unless the digits are all zeros.
        long long exp = 0;
        for (; digit(i); ++i)
            exp = std::min(exp * 10 + (s[i] - '0'), 100000LL); // far beyond any amount
        scale += expNegative ? -exp : exp;
    }
    // Anything left over refuses the whole text, so "12 500" is not read as 12.
    if (i != s.size()) return std::nullopt;
    // Zero is zero under any exponent. Past this point the digit text is not empty and starts with
    // a non-zero digit.
    if (digits.empty()) return 0;

    scale += 2; // francs to centimes
    // Digits below the centime must be zeros: an amount finer than that is no amount.
    while (scale < 0) {
        // "1.250" arrives as digits "1250" with scale -1: the last zero is dropped, leaving 125
        // centimes. "1.255" is refused, not rounded.
        if (digits.back() != '0') return std::nullopt;
        digits.pop_back();
        ++scale;
        if (digits.empty()) return 0;
    }
    // The largest 64-bit value has 19 digits. This early refusal also keeps the scaling loop
    // short; 19-digit values that are still too large are caught by the checks below.
    if (qsizetype(digits.size()) + scale > 19) return std::nullopt;
    qint64 v = 0;
    for (char c : digits) {
        // Tested before multiplying, because signed overflow is undefined behaviour.
        if (v > (kMax - (c - '0')) / 10) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    for (; scale > 0; --scale) {
        if (v > kMax / 10) return std::nullopt;
        v *= 10;
    }
    // The magnitude is at most kMax, so negating it cannot overflow.
    return negative ? -v : v;
}

// An amount member: null (or absent) reads as nothing, anything but an amount fails.
std::optional<qint64> amountOf(json::Element e, std::string_view key) {
    if (e.is_null()) return std::nullopt;
    if (auto c = centimesFromWire(e)) return c;
    throw json::JsonReadError(std::string(key) + ": not an amount");
}

// For amounts where null may count as zero. The counted cash and the difference go through
// amountOf instead, so that "not counted" stays distinct from 0.
qint64 amount0(json::Element e, std::string_view key) {
    return amountOf(e, key).value_or(0);
}

void readCaisse(Caisse &r, json::Object o) {
    bool hasId = false;
    for (auto [k, v] : o) {
        if (k == "id") {
            const auto id = json::wholeNumberOf(v, k);
            // The id field defaults to 0, so a separate flag is needed to notice a missing or null
            // id.
            hasId = id.has_value();
            r.id = id.value_or(0);
        } else if (k == "numero") {
            r.numero = json::wholeNumberOf(v, k);
        } else if (k == "statut") {
            r.statut = json::textOf(v, k).value_or(QString());
        } else if (k == "agence") {
            // A null agency keeps the defaults, id 0 and an empty name; the other nested members
            // treat null the same way.
            if (v.is_null()) continue;
            const json::Object a = json::asObject(v);
            r.agenceId = json::wholeNumber(a, "id").value_or(0);
            r.agenceName = json::text(a, "name").value_or(QString());
        } else if (k == "user") {
            if (v.is_null()) continue;
            const json::Object u = json::asObject(v);
            r.userId = json::wholeNumber(u, "id").value_or(0);
            r.userName = json::text(u, "name").value_or(QString());
            r.userUsername = json::text(u, "username").value_or(QString());
        } else if (k == "ouverte_le") {
            r.ouverteLe = json::textOf(v, k).value_or(QString());
        } else if (k == "fermee_le") {
            r.fermeeLe = json::textOf(v, k).value_or(QString());
        } else if (k == "fond") {
            r.fond = amount0(v, k);
        } else if (k == "operations") {
            r.operations = json::wholeNumberOf(v, k).value_or(0);
        } else if (k == "totaux") {
            if (v.is_null()) continue;
            r.totaux = caisseTotauxFromJson(json::asObject(v));
            // Set only after the totals were read, so a null "totaux" leaves the till marked as
            // not full.
            r.full = true;
        } else if (k == "attendu") {
            r.attendu = amount0(v, k);
        } else if (k == "compte") {
            r.compte = amountOf(v, k);
        } else if (k == "ecart") {
            r.ecart = amountOf(v, k);
        } else if (k == "fermee_par") {
            if (v.is_null()) continue;
            r.fermeeParName = json::text(json::asObject(v), "name").value_or(QString());
        } else if (k == "fermee_par_gerant") {
            r.fermeeParGerant = json::flagOf(v, k);
        }
    }
    // Checked after the loop, since members may come in any order. An absent status is still the
    // empty text here and fails the next test.
    if (!hasId) throw json::JsonReadError("caisse: no id");
    if (r.statut != QLatin1String("ouverte") && r.statut != QLatin1String("fermee"))
        throw json::JsonReadError("caisse: unknown statut");
}

} // namespace

// Returns a till or throws; the empty result comes only from the overload below, for a JSON null.
std::optional<Caisse> caisseFromJson(json::Object o) {
    Caisse c;
    readCaisse(c, o);
    return c;
}

std::optional<Caisse> caisseFromJson(json::Element e) {
    if (e.is_null()) return std::nullopt;
    return caisseFromJson(json::asObject(e));
}

// The total is taken as sent and is not recomputed from the other sums.
CaisseTotaux caisseTotauxFromJson(json::Object o) {
    CaisseTotaux t;
    for (auto [k, v] : o) {
        if (k == "especes")
            t.especes = amount0(v, k);
        else if (k == "mobile_money")
            t.mobileMoney = amount0(v, k);
        else if (k == "colis")
            t.colis = amount0(v, k);
        else if (k == "voyage")
            t.voyage = amount0(v, k);
        else if (k == "total")
            t.total = amount0(v, k);
    }
    return t;
}

CaissesDuJour caissesDuJourFromJson(json::Object body) {
    CaissesDuJour day;
    const auto list = json::member(body, "caisses");
    if (!list) throw json::JsonReadError("caisses: no list");
    simdjson::dom::array items;
    // simdjson returns an error code here, and a non-zero one means the member is not an array.
    // One malformed till in the list throws as well, so no partial day is returned.
    if (list->get_array().get(items)) throw json::JsonReadError("caisses: no list");
    for (json::Element item : items) {
        Caisse c;
        readCaisse(c, json::asObject(item));
        day.caisses.push_back(std::move(c));
    }
    if (const auto totaux = json::member(body, "totaux"))
        day.totaux = caisseTotauxFromJson(json::asObject(*totaux));
    return day;
}

std::optional<qint64> centimesFromWire(json::Element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::INT64: {
        const int64_t francs = int64_t(e);
        // Bounding the francs by kMax / 100 on both sides keeps the multiplication in range.
        // Integers too large for INT64 have another simdjson type and fall to the default case.
        if (francs > kMax / 100 || francs < -(kMax / 100)) return std::nullopt;
        return francs * 100;
    }
    case T::DOUBLE: {
        // The shortest text that reads back to the same double: the digits as written.
        const double d = double(e);
        if (!std::isfinite(d)) return std::nullopt;
        char buf[64];
        // The shortest form may use an exponent, which the parser accepts: 100000.0 gives "1e+05",
        // digits "1" and scale 5 + 2, hence 10000000 centimes.
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        return centimesOfText(std::string_view(buf, size_t(r.ptr - buf)));
    }
    case T::STRING:
        return centimesOfText(std::string_view(e));
    default:
        return std::nullopt;
    }
}

std::optional<qint64> centimesFromWire(QStringView text) {
    const QByteArray latin = text.toLatin1(); // any other character makes no number anyway
    return centimesOfText(std::string_view(latin.constData(), size_t(latin.size())));
}

QString centimesToWire(qint64 centimes) {
    // Through unsigned: the most negative amount has no positive counterpart.
    const bool negative = centimes < 0;
    // Unsigned subtraction wraps around, which gives the right magnitude even for the lowest
    // 64-bit value.
    const quint64 magnitude = negative ? 0 - quint64(centimes) : quint64(centimes);
    QString s = QString::number(magnitude / 100);
    if (const quint64 cents = magnitude % 100) {
        // The tenths digit is written even when it is 0, so 5 centimes give "0.05"; the hundredths
        // digit is left out when it is 0, so 50 give "0.5".
        s += QLatin1Char('.') + QString::number(cents / 10);
        if (cents % 10) s += QString::number(cents % 10);
    }
    return negative ? QLatin1Char('-') + s : s;
}

QString formatCentimesFcfa(qint64 centimes) {
    // Fixed to fr_FR, so the output does not follow the system's locale; built once and reused.
    static const QLocale fr(QLocale::French, QLocale::France);
    const bool negative = centimes < 0;
    const quint64 magnitude = negative ? 0 - quint64(centimes) : quint64(centimes);
    QString s = fr.toString(magnitude / 100);
    // Padded to two digits, unlike the wire form: 50 centimes show as ",50" and 5 as ",05".
    if (const quint64 cents = magnitude % 100)
        s += fr.decimalPoint() + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
    return (negative ? fr.negativeSign() : QString()) + s + QStringLiteral(" FCFA");
}
