#include "figures/arrivages_rows.h"

#include <QHash>

namespace arrivages {

namespace {

constexpr char16_t kSplit = u'\u0001';

char16_t lowerChar(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return QChar(c).toLower().unicode();
}

void appendLowered(std::u16string &out, const std::optional<QString> &text) {
    if (text) {
        const char16_t *p = reinterpret_cast<const char16_t *>(text->utf16());
        const size_t at = out.size(), n = size_t(text->size());
        out.resize(at + n);
        char16_t *w = out.data() + at;
        for (size_t i = 0; i < n; ++i) w[i] = lowerChar(p[i]);
    }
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
    m_starts.assign(size_t(m_list.size()) + 1, 0);
    // Groups by section and trip, in order of their first parcel.
    QHash<qint64, int> groupOf[kSections];
    int noTrip[kSections] = {-1, -1, -1};
    const Colis *data = m_list.constData();
    for (int i = 0, n = int(m_list.size()); i < n; ++i) {
        const Colis &c = data[i];
        m_starts[size_t(i)] = quint32(m_keys.size());
        appendLowered(m_keys, c.reference);
        appendLowered(m_keys, c.destinataire ? c.destinataire->phoneNumber : std::nullopt);
        appendLowered(m_keys, c.expediteur ? c.expediteur->phoneNumber : std::nullopt);
        const int section = sectionOf(c);
        if (section < 0) continue;
        int *slot = nullptr;
        if (c.tripId) {
            auto it = groupOf[section].find(*c.tripId);
            if (it == groupOf[section].end()) it = groupOf[section].insert(*c.tripId, -1);
            slot = &*it;
        } else {
            slot = &noTrip[section];
        }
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
        rows.push_back(-1 - g);
        rows.insert(rows.end(), m_groups[size_t(g)].members.begin(), m_groups[size_t(g)].members.end());
    }
}

bool ArrivagesIndex::matches(int i, QStringView search) const {
    const quint32 from = m_starts[size_t(i)], to = m_starts[size_t(i) + 1];
    return QStringView(m_keys.data() + from, qsizetype(to - from)).contains(search);
}

std::vector<int> ArrivagesIndex::filter(int section, const QString &search) const {
    if (section < 0 || section >= kSections) return {};
    return narrow(m_rows[size_t(section)], search);
}

std::vector<int> ArrivagesIndex::narrow(const std::vector<int> &kept, const QString &search) const {
    if (search.isEmpty()) return kept;
    std::vector<int> out;
    int heading = 0; // the heading not yet written, 0 for none
    for (int row : kept) {
        if (isHeading(row)) {
            heading = row;
        } else if (matches(row, search)) {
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
