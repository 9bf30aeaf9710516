/*
 * Gives the parcel list its status looks, dates and filtering, and the dispatch step its trips and
 * destinations. A single table maps status codes to label, icon and colour, and chipOf sorts
 * parcels under the three chips. ColisIndex does the filtering: setList groups positions by chip
 * and packs the lower-cased search texts into one buffer, then filter and narrow read that buffer
 * instead of the parcels. Positions returned by the index refer to the list last given to setList,
 * so they must be dropped when it changes.
 */
#include "figures/liste_envois_rows.h"

#include "platform/formats.h"


namespace envois {

namespace {

struct Known {
    const char16_t *code;
    StatusLook look;
};

const QList<Known> &known() {
    // The table lives until the program ends, so the pointers handed out by find stay valid.
    static const QList<Known> table{
        {u"record", {QStringLiteral("Enregistré"), QStringLiteral("inbox"), QColor(0xFF, 0x95, 0x00)}},
        {u"partially_sent",
         {QStringLiteral("Partiellement envoyé"), QStringLiteral("move_to_inbox"), QColor(0x44, 0x8A, 0xFF)}},
        {u"sent", {QStringLiteral("Envoyé"), QStringLiteral("send"), QColor(0x00, 0x96, 0x88)}},
        {u"in_transit", {QStringLiteral("En transit"), QStringLiteral("local_shipping"), QColor(0x3F, 0x51, 0xB5)}},
        {u"arrived", {QStringLiteral("Arrivé"), QStringLiteral("where_to_vote"), QColor(0x4C, 0xAF, 0x50)}},
        {u"delivered", {QStringLiteral("Livré"), QStringLiteral("check_circle"), QColor(0x38, 0x8E, 0x3C)}},
        {u"canceled", {QStringLiteral("Annulé"), QStringLiteral("cancel"), QColor(0xF4, 0x43, 0x36)}},
    };
    return table;
}

const Known *find(QStringView code) {
    for (const Known &k : known())
        if (code == QStringView(k.code)) return &k;
    return nullptr;
}

// Which chip a status falls under, -1 for none. Labels are compared, so an unknown
// status written as a chip's label falls under that chip.
int chipOf(const std::optional<QString> &statut) {
    // An absent status becomes an empty view, which matches neither a code nor a label and so
    // gives -1.
    const QStringView s = statut ? QStringView(*statut) : QStringView();
    if (s == u"record") return 0;
    if (s == u"partially_sent") return 1;
    if (s == u"sent") return 2;
    // The known codes left here, such as "arrived" or "canceled", have no chip.
    if (find(s)) return -1;
    return int(chipLabels().indexOf(s.toString()));
}

} // namespace

StatusLook statusLook(const std::optional<QString> &statut) {
    const QString s = statut.value_or(QString());
    if (const Known *k = find(s)) return k->look;
    // An unknown status is shown as its own text, with a neutral icon and colour.
    return {s, QStringLiteral("help"), QColor(0x6B, 0x72, 0x80)};
}

QString _mapStatusToFr(const std::optional<QString> &statut) { return statusLook(statut).label; }
QString _statusIcon(const std::optional<QString> &statut) { return statusLook(statut).icon; }
QColor _statusColor(const std::optional<QString> &statut) { return statusLook(statut).color; }

bool _isEnvoyable(const std::optional<QString> &statut) {
    return statut && (*statut == u"record" || *statut == u"partially_sent");
}

QString _formatDate(const std::optional<QString> &createdAt) {
    if (!createdAt || createdAt->isEmpty()) return QStringLiteral("—");
    if (const auto t = formats::readIsoWallClock(*createdAt)) return formats::dayTimeNumeric(*t);
    return *createdAt;
}

const QStringList &chipLabels() {
    static const QStringList labels{QStringLiteral("Enregistré"), QStringLiteral("Partiellement envoyé"),
                                    QStringLiteral("Envoyé")};
    return labels;
}

QString searchText(const QString &fieldText) { return fieldText.trimmed().toLower(); }

namespace {

char16_t lowerChar(char16_t c) {
    // ASCII capitals lie 32 below their small letters: 'A' is 65, 'a' is 97. One unit always gives
    // one unit, which lets appendLowered size the buffer beforehand.
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return QChar(c).toLower().unicode();
}

// Appends the text lower-cased a character at a time (ASCII inline, the rest through
// QChar::toLower), without a lower-cased copy of its own.
void appendLowered(std::u16string &out, const std::optional<QString> &text) {
    if (!text) return;
    const char16_t *p = reinterpret_cast<const char16_t *>(text->utf16());
    const size_t at = out.size(), n = size_t(text->size());
    out.resize(at + n);
    char16_t *w = out.data() + at;
    for (size_t i = 0; i < n; ++i) w[i] = lowerChar(p[i]);
}

} // namespace

// Rebuilds everything from the new list; chips, keys and starts are only meaningful together.
void ColisIndex::setList(QList<Colis> list) {
    m_list = std::move(list);
    for (auto &v : m_chips) v.clear();
    m_keys.clear();
    m_keys.reserve(size_t(m_list.size()) * 24);
    // Two starts per parcel and one closing entry: 3 parcels take 7 entries.
    m_starts.assign(size_t(m_list.size()) * 2 + 1, 0);
    const Colis *data = m_list.constData();
    for (int i = 0, n = int(m_list.size()); i < n; ++i) {
        const int chip = chipOf(data[i].statut);
        // A parcel without a chip still gets its two starts, with empty ranges, so that position i
        // always finds its entries at 2i and 2i + 1. With telephone "77" and reference "AB1" first
        // in the list, the buffer holds "77ab1" and the starts are 0, 2, then 5 for the next
        // parcel.
        m_starts[size_t(i) * 2] = quint32(m_keys.size());
        if (chip >= 0) {
            m_chips[size_t(chip)].push_back(i);
            if (data[i].expediteur) appendLowered(m_keys, data[i].expediteur->phoneNumber);
        }
        m_starts[size_t(i) * 2 + 1] = quint32(m_keys.size());
        if (chip >= 0) appendLowered(m_keys, data[i].reference);
    }
    // Closes the last parcel's reference, which has no following parcel to end it.
    m_starts.back() = quint32(m_keys.size());
}

// Telephone and reference are searched as two separate views, so a search cannot match across
// their border: "7a" does not match "77" followed by "ab1". The search must already be
// lower-cased, as searchText does.
bool ColisIndex::matches(int i, QStringView search) const {
    const char16_t *keys = m_keys.data();
    const quint32 phone = m_starts[size_t(i) * 2], ref = m_starts[size_t(i) * 2 + 1], end = m_starts[size_t(i) * 2 + 2];
    return QStringView(keys + phone, qsizetype(ref - phone)).contains(search) ||
           QStringView(keys + ref, qsizetype(end - ref)).contains(search);
}

std::vector<int> ColisIndex::filter(int chip, const QString &search) const {
    // -1, for instance, keeps nothing rather than everything.
    if (chip < 0 || chip > 2) return {};
    return narrow(m_chips[size_t(chip)], search);
}

// Rows missing from `kept` are never looked at again, so a search that was shortened or replaced
// must start over from filter. The order of `kept` is preserved.
std::vector<int> ColisIndex::narrow(const std::vector<int> &kept, const QString &search) const {
    if (search.isEmpty()) return kept;
    std::vector<int> out;
    for (int i : kept)
        if (matches(i, search)) out.push_back(i);
    return out;
}

// 10 pieces with dispatches of 4 and 3 leave 3. The result is not held at zero: dispatches above
// nombre make it negative.
qint64 piecesLeft(const Colis &c) {
    qint64 left = c.nombre.value_or(0);
    for (const ColisDepartPartiel &e : c.envoies) left -= e.quantiteEnvoyee.value_or(0);
    return left;
}

std::optional<QDate> parseDate(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    if (const auto t = formats::readIsoWallClock(*text)) return t->date();
    return formats::parseDdMMyyyyStrict(*text);
}

QList<Trip> tripsOfDay(const QList<Trip> &trips, QDate day) {
    QList<Trip> out;
    for (const Trip &t : trips)
        if (parseDate(t.departureDate) == day) out.push_back(t);
    return out;
}

QList<Agence> _extractDestinationsForTrip(const QList<Colis> &colis, const Trip &trip) {
    QList<Agence> out;
    QList<qint64> seen;
    for (const Colis &c : colis) {
        bool onTrip = false;
        for (const ColisDepartPartiel &e : c.envoies)
            if (e.tripId == trip.id) {
                onTrip = true;
                break;
            }
        if (!onTrip || !c.agenceDestination) continue;
        // Agencies are told apart by id alone; those without one count as id 0 and so share one
        // entry, the first met.
        const qint64 id = c.agenceDestination->id.value_or(0);
        if (seen.contains(id)) continue;
        seen.push_back(id);
        out.push_back(*c.agenceDestination);
    }
    return out;
}

} // namespace envois
