/*
 * Sorts parcels into the three sections and answers searches over them. setList does the work
 * once: it lays every parcel's lower-cased keys end to end in one buffer, sets two words of marks
 * per parcel, and builds each section's rows as group headings followed by their parcels. filter
 * and narrow then walk those rows, asking matches, which tests the marks before it reads the keys.
 * Rows hold positions in m_list and numbers in m_groups, so rows kept by a caller are meaningless
 * after the next setList.
 */
#include "figures/arrivages_rows.h"

#include <QHash>

#include <cstring>

namespace arrivages {

namespace {

// Ends each key so that a search cannot match across two of them, such as the end of a reference
// and the start of a telephone.
constexpr char kSplit = '\x01';

// Characters and pairs of characters of a parcel's keys as bits of two words: a search
// looks into the keys only of the parcels that hold all of its own.
constexpr int kOtherChar = 63;
// Letters are expected in lower case; an upper-case one falls in kOtherChar with the bytes of
// non-ASCII text. Sharing a bit can let a parcel through for nothing but can never hide one.
int charBit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return 10 + (c - 'a');
    switch (c) {
    case '-': return 36;
    case ' ': return 37;
    case '+': return 38;
    case '.': return 39;
    case '/': return 40;
    case '_': return 41;
    default: return kOtherChar;
    }
}
// The shift keeps the top 6 of 32 bits, so the result is 0 to 63. Pairs that collide cost a
// needless look into the keys, never a missed match.
int pairBit(unsigned char a, unsigned char b) { return int(((unsigned(a) * 131u + b) * 0x9E3779B1u) >> 26); }

struct Marks {
    quint64 chars = 0;
    quint64 pairs = 0;
    void add(const char *p, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            chars |= quint64(1) << charBit(static_cast<unsigned char>(p[k]));
            if (k + 1 < n) pairs |= quint64(1) << pairBit(static_cast<unsigned char>(p[k]), static_cast<unsigned char>(p[k + 1]));
        }
    }
};

// Appends the text lower-cased in UTF-8, then the split: ASCII a byte at a time, the
// rest (seldom in references and telephones) through QString.
void appendLowered(std::string &out, Marks &marks, const std::optional<QString> &text) {
    const size_t at = out.size();
    if (text) {
        const char16_t *p = reinterpret_cast<const char16_t *>(text->utf16());
        for (qsizetype i = 0, n = text->size(); i < n; ++i) {
            const char16_t c = p[i];
            if (c < 0x80) {
                out.push_back(char(c >= u'A' && c <= u'Z' ? c + 32 : c));
            } else {
                // Lower-cases all that remains from the first non-ASCII character, then stops: the
                // loop must not append it again.
                out += text->mid(i).toLower().toStdString();
                break;
            }
        }
    }
    // Marks are taken before the split is appended, so they hold no pair that straddles two keys.
    marks.add(out.data() + at, out.size() - at);
    out.push_back(kSplit);
}

bool is(const std::optional<QString> &s, QLatin1StringView code) { return s && *s == code; }

} // namespace

const QStringList &sectionLabels() {
    static const QStringList labels{QStringLiteral("En transit"), QStringLiteral("Arrivés"),
                                    QStringLiteral("En attente depuis trop longtemps")};
    return labels;
}

int sectionOf(const Colis &c) {
    if (is(c.statut, QLatin1StringView("arrived"))) return c.enAttente ? EnAttente : Arrives;
    if (is(c.statut, QLatin1StringView("in_transit")) || is(c.statut, QLatin1StringView("sent")) ||
        is(c.statut, QLatin1StringView("partially_sent")))
        return EnTransit;
    return -1;
}

qint64 piecesSent(const Colis &c) {
    if (c.envoye) return *c.envoye;
    qint64 n = 0;
    for (const ColisDepartPartiel &e : c.envoies) n += e.quantiteEnvoyee.value_or(0);
    return n;
}

// The recorded gap wins when positive. Otherwise 10 sent and 7 received give 3, while no count
// received yet gives 0 rather than the full amount.
qint64 ecartOf(const Colis &c) {
    if (c.ecart > 0) return c.ecart;
    if (c.recu && *c.recu < piecesSent(c)) return piecesSent(c) - *c.recu;
    return 0;
}

bool receivable(const Colis &c) { return sectionOf(c) == EnTransit && piecesSent(c) > 0; }

void ArrivagesIndex::setList(QList<Colis> list) {
    m_list = std::move(list);
    m_groups.clear();
    for (auto &rows : m_rows) rows.clear();
    m_keys.clear();
    m_keys.reserve(size_t(m_list.size()) * 40);
    // One entry more than there are parcels: a parcel's keys end where the next one's start, and
    // the last needs an end too.
    m_starts.assign(size_t(m_list.size()) + 1, 0);
    m_chars.assign(size_t(m_list.size()), 0);
    m_pairs.assign(size_t(m_list.size()), 0);
    // Groups by section and trip, in order of their first parcel.
    QHash<qint64, int> groupOf[kSections];
    int noTrip[kSections] = {-1, -1, -1};
    const Colis *data = m_list.constData();
    for (int i = 0, n = int(m_list.size()); i < n; ++i) {
        const Colis &c = data[i];
        m_starts[size_t(i)] = quint32(m_keys.size());
        Marks marks;
        appendLowered(m_keys, marks, c.reference);
        appendLowered(m_keys, marks, c.destinataire ? c.destinataire->phoneNumber : std::nullopt);
        appendLowered(m_keys, marks, c.expediteur ? c.expediteur->phoneNumber : std::nullopt);
        m_chars[size_t(i)] = marks.chars;
        m_pairs[size_t(i)] = marks.pairs;
        const int section = sectionOf(c);
        // The keys and marks are already stored, so positions stay aligned with the list; the
        // parcel just gets no row.
        if (section < 0) continue;
        int *slot = nullptr;
        if (c.tripId) {
            auto it = groupOf[section].find(*c.tripId);
            if (it == groupOf[section].end()) it = groupOf[section].insert(*c.tripId, -1);
            slot = &*it;
        } else {
            slot = &noTrip[section];
        }
        // Below 0 means no group yet. slot may point into the hash, so it must be used before the
        // next insertion.
        if (*slot < 0) {
            *slot = int(m_groups.size());
            m_groups.push_back(Group{c.tripId, section, {}, 0});
        }
        Group &g = m_groups[size_t(*slot)];
        g.members.push_back(i);
        g.pieces += piecesSent(c);
    }
    m_starts.back() = quint32(m_keys.size());
    for (int g = 0, n = int(m_groups.size()); g < n; ++g) {
        std::vector<int> &rows = m_rows[size_t(m_groups[size_t(g)].section)];
        // Group 0 becomes row -1 and group 2 row -3, so a heading can never be taken for parcel 0.
        rows.push_back(-1 - g);
        rows.insert(rows.end(), m_groups[size_t(g)].members.begin(), m_groups[size_t(g)].members.end());
    }
}

ArrivagesIndex::Needle::Needle(const QString &search) : text(search.toStdString()) {
    Marks m;
    m.add(text.data(), text.size());
    chars = m.chars;
    pairs = m.pairs;
    // One character of its own class: the marks alone answer.
    exact = text.size() == 1 && charBit(static_cast<unsigned char>(text[0])) != kOtherChar;
}

bool ArrivagesIndex::matches(int i, const Needle &needle) const {
    const size_t k = size_t(i);
    if ((m_chars[k] & needle.chars) != needle.chars || (m_pairs[k] & needle.pairs) != needle.pairs) return false;
    if (needle.exact) return true;
    const size_t from = m_starts[k];
    return memmem(m_keys.data() + from, m_starts[k + 1] - from, needle.text.data(), needle.text.size()) != nullptr;
}

std::vector<int> ArrivagesIndex::filter(int section, const QString &search) const {
    if (section < 0 || section >= kSections) return {};
    return narrow(m_rows[size_t(section)], search);
}

std::vector<int> ArrivagesIndex::narrow(const std::vector<int> &kept, const QString &search) const {
    if (search.isEmpty()) return kept;
    const Needle needle(search);
    std::vector<int> out;
    int heading = 0; // the heading not yet written, 0 for none
    for (int row : kept) {
        if (isHeading(row)) {
            // A heading waits until a parcel under it matches; the next heading replaces it, which
            // drops a group with no match.
            heading = row;
        } else if (matches(row, needle)) {
            if (heading) out.push_back(heading);
            heading = 0;
            out.push_back(row);
        }
    }
    return out;
}

QList<Colis> ArrivagesIndex::receivableOnTrip(qint64 tripId) const {
    QList<Colis> out;
    for (const Colis &c : m_list)
        if (c.tripId == tripId && receivable(c)) out.push_back(c);
    return out;
}

} // namespace arrivages
