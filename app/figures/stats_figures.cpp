/*
 * Computes the figures of one day for parcels, tickets and arrivals, and decides which rights give
 * access to them. Each day index takes a list, reads every record's date once into an integer key
 * and files the record's position in DayBuckets; forDay then passes only that day's positions to a
 * tally. The calculer functions reach the same figures in one pass, without an index. Both ways
 * share the counts checks and the tallies, so a counting rule is changed in one place. The key -1
 * stands for no readable day and is never filed.
 */
#include "figures/stats_figures.h"

#include "platform/formats.h"

namespace stats {

namespace {

const QString kInconnue = QStringLiteral("Inconnue");

// Records of one reply share their repeated texts, so "same data, same size" skips
// reading again a text read lately. A few entries: tickets of a few departure days, or
// a few prices, come mixed.
template <class T> class TextMemo {
public:
    // The match is on the text's address and length, not its characters. The memo does not own the
    // texts: they must stay alive and unchanged as long as it is used, or another text at the same
    // address would get an old value. Within one pass over a list that holds.
    template <class Read> T get(const QString &s, Read &&read) {
        const QChar *data = s.constData();
        for (const Entry &e : m_entries)
            if (e.data == data && e.size == s.size()) return e.value;
        // The four entries are overwritten in turn, whichever was used last.
        Entry &e = m_entries[m_next++ % std::size(m_entries)];
        e = {data, s.size(), read(QStringView(s))};
        return e.value;
    }

private:
    struct Entry {
        const QChar *data = nullptr;
        // No text has this size, so an unused entry can never match.
        qsizetype size = -1;
        T value{};
    };
    Entry m_entries[4];
    unsigned m_next = 0;
};

// The day key of a departure date "dd/MM/yyyy", rolled over as parseDdMMyyyy does.
int departureKey(QStringView s) {
    // The quick path for the usual form: "05/03/2024" gives 20240305 without building a date.
    if (s.size() == 10 && s[2] == u'/' && s[5] == u'/') {
        int v[8];
        bool ok = true;
        for (int i = 0, k = 0; i < 10; ++i) {
            if (i == 2 || i == 5) continue;
            const char16_t c = s[i].unicode();
            ok = ok && c >= u'0' && c <= u'9';
            v[k++] = c - u'0';
        }
        if (ok) {
            const int d = v[0] * 10 + v[1], m = v[2] * 10 + v[3];
            const int y = v[4] * 1000 + v[5] * 100 + v[6] * 10 + v[7];
            // A day that does not exist, such as 31/02, is not keyed here; it goes on to the
            // general reader below, which rolls it over.
            if (QDate::isValid(y, m, d) && y > 0) return y * 10000 + m * 100 + d;
        }
    }
    const auto day = formats::parseDdMMyyyy(s);
    return day ? formats::dayKey(*day) : -1;
}

// Status texts compared as lower-cased; İ lower-cases to two characters, never a match.
bool lowerIs(const QString &s, QLatin1String word) {
    if (s.size() != word.size()) return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.unicode() == 0x0130 || c.toLower() != QChar(word[i])) return false;
    }
    return true;
}

// One entry per label, in order of first appearance.
template <class Entry> class Destinations {
public:
    // Holds a reference to the tally's list and appends to it directly, so that list must outlive
    // this object.
    explicit Destinations(QList<QPair<QString, Entry>> &out) : m_out(out) {}
    Entry &operator[](const QString &label) {
        // Consecutive records often share the same label text, so the same address and length as
        // last time skips the hash lookup. Equal texts at different addresses still meet in
        // m_index.
        if (label.constData() != m_lastData || label.size() != m_lastSize) {
            m_lastData = label.constData();
            m_lastSize = label.size();
            auto it = m_index.constFind(label);
            if (it == m_index.cend()) {
                // The index keeps positions, not pointers, because appending may move the list's
                // entries. For the same reason the returned reference is good only until the next
                // lookup.
                it = m_index.insert(label, int(m_out.size()));
                m_out.append({label, Entry{}});
            }
            m_last = *it;
        }
        return m_out[m_last].second;
    }

private:
    QList<QPair<QString, Entry>> &m_out;
    QHash<QString, int> m_index;
    const QChar *m_lastData = nullptr;
    qsizetype m_lastSize = -1;
    int m_last = -1;
};

// Adds up parcels one at a time; add reads agenceDestination unchecked, so callers filter with
// counts first.
class ColisTally {
public:
    // A parcel of the day that has a destination agency.
    void add(const Colis &c) {
        // Bound by reference, not copied: the text keeps its address, on which the lookup in
        // Destinations relies.
        const QString &label = c.agenceDestination->name ? *c.agenceDestination->name : kInconnue;
        const qint64 pieces = c.nombre.value_or(0);
        const double fee = m_fee.get(c.tarif, formats::readDecimalLenient);
        ColisDestination &d = m_destinations[label];
        d.nombreColis += pieces;
        d.chiffreAffaire += fee;
        // The destination's figures are already updated: a parcel without a status, or with one
        // not named below, counts there but in none of the three waiting or sent totals.
        if (!c.statut) return;
        const QString &s = *c.statut;
        // No parcel is ever "pending": a recorded parcel is the one still waiting.
        if (s == QLatin1String("record") || s == QLatin1String("pending"))
            m_out.enAttente += pieces;
        else if (s == QLatin1String("sent"))
            m_out.envoyes += pieces;
        else if (s == QLatin1String("partially_sent"))
            m_out.partiels += pieces;
    }
    // Moves the result out, so it is the last call on a tally.
    ColisStats take() { return std::move(m_out); }

private:
    // Declared before m_destinations, which is bound to its list. A copied tally would still write
    // into the first one's list.
    ColisStats m_out;
    Destinations<ColisDestination> m_destinations{m_out.statsParDestination};
    TextMemo<double> m_fee;
};

// Sorts tickets by status: a reported one only raises its own counter, a canceled one counts
// nowhere, and any other is a traveller. Money comes from paid tickets alone. Of a paid ticket at
// 5000, a canceled one and one with another status to the same place, voyageurs is 2, ca 5000 and
// totalPaid 1.
class TicketTally {
public:
    // A ticket of the day that has a trip.
    void add(const TicketVoyage &t) {
        if (t.statut && lowerIs(*t.statut, QLatin1String("reported"))) {
            ++m_out.totalReported;
            return;
        }
        if (t.statut && lowerIs(*t.statut, QLatin1String("canceled"))) return;
        // The stop's town comes first, then the route's name, then "Inconnue". A pointer avoids
        // copying the text and keeps its address for the lookup.
        const QString *label = &kInconnue;
        if (t.toStop && t.toStop->ville && t.toStop->ville->name)
            label = &*t.toStop->ville->name;
        else if (t.trip->route && t.trip->route->name)
            label = &*t.trip->route->name;
        const double price = m_price.get(t.price, formats::readDecimalLenient);
        TicketDestination &d = m_destinations[*label];
        ++d.voyageurs;
        if (t.statut && lowerIs(*t.statut, QLatin1String("paid"))) {
            d.ca += price;
            m_out.totalCA += price;
            ++m_out.totalPaid;
        }
    }
    TicketStats take() { return std::move(m_out); }

private:
    TicketStats m_out;
    Destinations<TicketDestination> m_destinations{m_out.statsParDestination};
    TextMemo<double> m_price;
};

// A day's records lie apart in a long list: ask early for the fields of the records
// ahead, so their memory is on its way while the current one is added.
constexpr std::ptrdiff_t kAhead = 16;

// Both ends of a member: a member may straddle two cache lines. Inlined by force: GCC
// drops an out-of-line call that only prefetches, as one without effect.
template <class M> [[gnu::always_inline]] inline void prefetch(const M &member) {
    __builtin_prefetch(&member);
    __builtin_prefetch(reinterpret_cast<const char *>(&member + 1) - 1);
}

// The members fetched are those the tally's add reads from the record itself; keep the two in
// step, for speed only, as a prefetch changes no result.
[[gnu::always_inline]] inline void prefetchFields(const Colis &c) {
    prefetch(c.nombre);
    prefetch(c.statut);
    prefetch(c.agenceDestination);
}

[[gnu::always_inline]] inline void prefetchFields(const TicketVoyage &t) {
    prefetch(t.price);
    prefetch(t.statut);
    prefetch(t.toStop);
}

// Where a ticket keeps whether it has a trip, and the trip's departure date: the index
// asks for both lines before it knows whether there is a trip.
const std::ptrdiff_t kTripFlag = [] {
    TicketVoyage t;
    // The last byte of the optional is taken, as the flag comes after the value it guards.
    return reinterpret_cast<const char *>(&t.trip + 1) - 1 - reinterpret_cast<const char *>(&t);
}();
const std::ptrdiff_t kDepartureDate = [] {
    TicketVoyage t;
    // The trip must exist for its member to have an address. An optional keeps its value inside
    // itself, so the offset measured here holds for every ticket.
    t.trip.emplace();
    return reinterpret_cast<const char *>(&t.trip->departureDate) -
           reinterpret_cast<const char *>(&t);
}();

template <class T, class Tally>
void visit(const T *items, std::span<const int> positions, Tally &tally) {
    const int *end = positions.data() + positions.size();
    for (const int *p = positions.data(); p != end; ++p) {
        // Keeps p[kAhead] inside the positions: of 20, only the first 4 steps look ahead, the last
        // of them at position 19.
        if (end - p > kAhead) prefetchFields(items[p[kAhead]]);
        tally.add(items[*p]);
    }
}

// These two checks guard the unchecked reads in the tallies and of the date texts; they must come
// before both.
bool counts(const Colis &c) {
    return c.createdAt && c.agenceDestination;
}
bool counts(const TicketVoyage &t) {
    return t.trip && t.trip->departureDate;
}

} // namespace

bool canSeeColis(const RightsMap &r) {
    return r[QStringLiteral("isAgentColis")] || r[QStringLiteral("canManageColis")] ||
           r[QStringLiteral("canManageTous")];
}

bool canSeeTickets(const RightsMap &r) {
    return r[QStringLiteral("isAgentVoyage")] || r[QStringLiteral("canManageVoyage")] ||
           r[QStringLiteral("canManageTous")];
}

bool canChangerDate(const RightsMap &r) {
    // Either agent right forbids the change, even when a managing right is also held.
    return !r[QStringLiteral("isAgentColis")] && !r[QStringLiteral("isAgentVoyage")];
}

qint64 ColisStats::totalColis() const {
    qint64 n = 0;
    for (const auto &entry : statsParDestination)
        n += entry.second.nombreColis;
    return n;
}

double ColisStats::chiffreAffaire() const {
    double sum = 0.0;
    for (const auto &entry : statsParDestination)
        sum += entry.second.chiffreAffaire;
    return sum;
}

// Finds the key's bucket, first among the few keys used lately, then in the hash, creating it when
// new. Positions are appended, so a day's records stay in the order they were added.
void DayBuckets::add(int key, int position) {
    int b = -1;
    for (const Recent &r : m_recent)
        if (r.key == key) b = r.bucket;
    if (b == -1) {
        auto it = m_bucketOf.constFind(key);
        if (it == m_bucketOf.cend()) {
            // The new bucket's number is the current count, so it must be taken before the bucket
            // is added.
            it = m_bucketOf.insert(key, int(m_positions.size()));
            m_positions.emplace_back();
        }
        b = *it;
        m_recent[m_replace++ % std::size(m_recent)] = {key, b};
    }
    m_positions[size_t(b)].push_back(position);
}

// The span looks into the bucket without copying it, and a later add may invalidate it. A day
// without records gives an empty span.
std::span<const int> DayBuckets::day(int key) const {
    const auto it = m_bucketOf.constFind(key);
    if (it == m_bucketOf.cend()) return {};
    return m_positions[size_t(*it)];
}

ColisDayIndex::ColisDayIndex(QList<Colis> list) : m_list(std::move(list)) {
    // Its addresses point into texts held by m_list, which stays unchanged during the loop.
    TextMemo<int> key;
    const Colis *items = m_list.constData();
    const qsizetype n = m_list.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            prefetch(items[i + kAhead].createdAt);
            prefetch(items[i + kAhead].agenceDestination);
        }
        if (!counts(items[i])) continue;
        const int day = key.get(*items[i].createdAt, formats::isoDayKey);
        // Unreadable dates are left out of every day.
        if (day != -1) m_days.add(day, int(i));
    }
}

ColisStats ColisDayIndex::forDay(QDate day) const {
    ColisTally tally;
    // An invalid day has the key -1, under which nothing is filed, so its figures stay at zero.
    visit(m_list.constData(), m_days.day(formats::dayKey(day)), tally);
    return tally.take();
}

TicketDayIndex::TicketDayIndex(QList<TicketVoyage> list) : m_list(std::move(list)) {
    TextMemo<int> key;
    const TicketVoyage *items = m_list.constData();
    const qsizetype n = m_list.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            // The addresses come from fixed offsets rather than through the optional, since a
            // ticket ahead may have no trip to dereference.
            const auto *ahead = reinterpret_cast<const char *>(&items[i + kAhead]);
            __builtin_prefetch(ahead + kTripFlag);
            __builtin_prefetch(ahead + kDepartureDate);
            __builtin_prefetch(ahead + kDepartureDate + sizeof(Trip::departureDate) - 1);
        }
        if (!counts(items[i])) continue;
        const int day = key.get(*items[i].trip->departureDate, departureKey);
        if (day != -1) m_days.add(day, int(i));
    }
}

TicketStats TicketDayIndex::forDay(QDate day) const {
    TicketTally tally;
    visit(m_list.constData(), m_days.day(formats::dayKey(day)), tally);
    return tally.take();
}

namespace {
// A positive ecart is taken as it stands. Otherwise the loss is sent minus received: 10 sent and 8
// received give 2. Without a received count, or with more received than sent, nothing is missing;
// an absent sent count reads as 0.
qint64 missingPieces(const Colis &c) {
    if (c.ecart > 0) return c.ecart;
    if (!c.recu) return 0;
    const qint64 sent = c.envoye.value_or(0);
    return sent > *c.recu ? sent - *c.recu : 0;
}

void addArrival(ArrivageStats &s, const Colis &c) {
    ++s.arrives;
    // One parcel short of 3 pieces adds 1 to ecarts and 3 to piecesManquantes.
    if (const qint64 missing = missingPieces(c)) {
        ++s.ecarts;
        s.piecesManquantes += missing;
    }
}
} // namespace

// Arrival and delivery are filed apart, because a parcel may arrive one day and be handed over on
// another; it then counts in both days.
ArrivagesDayIndex::ArrivagesDayIndex(QList<Colis> list) : m_list(std::move(list)) {
    const Colis *items = m_list.constData();
    for (int i = 0, n = int(m_list.size()); i < n; ++i) {
        if (items[i].arriveLe) {
            const int day = formats::isoDayKey(*items[i].arriveLe);
            if (day != -1) m_arrived.add(day, i);
        }
        if (items[i].remisLe) {
            const int day = formats::isoDayKey(*items[i].remisLe);
            if (day != -1) m_delivered.add(day, i);
        }
    }
}

ArrivageStats ArrivagesDayIndex::forDay(QDate day) const {
    ArrivageStats s;
    const int key = formats::dayKey(day);
    for (int i : m_arrived.day(key)) addArrival(s, m_list.at(i));
    // Deliveries need only their number, so the parcels themselves are not read.
    s.remis = qint64(m_delivered.day(key).size());
    return s;
}

ArrivageStats calculerStatistiquesArrivages(const QList<Colis> &list, QDate day) {
    ArrivageStats s;
    const int key = formats::dayKey(day);
    // Without this, an invalid day would match every unreadable date, as both have the key -1.
    if (key == -1) return s;
    for (const Colis &c : list) {
        if (c.arriveLe && formats::isoDayKey(*c.arriveLe) == key) addArrival(s, c);
        if (c.remisLe && formats::isoDayKey(*c.remisLe) == key) ++s.remis;
    }
    return s;
}

// One pass over the whole list, the departure dates read by the general reader: the
// indexes give the same figures.
ColisStats calculerStatistiquesColis(const QList<Colis> &list, QDate day) {
    ColisTally tally;
    const int key = formats::dayKey(day);
    // Same guard as for arrivals: the empty tally is returned before any date is compared.
    if (key == -1) return tally.take();
    for (const Colis &c : list)
        if (counts(c) && formats::isoDayKey(*c.createdAt) == key) tally.add(c);
    return tally.take();
}

TicketStats calculerStatistiquesTickets(const QList<TicketVoyage> &list, QDate day) {
    TicketTally tally;
    const int key = formats::dayKey(day);
    if (key == -1) return tally.take();
    for (const TicketVoyage &t : list) {
        if (!counts(t)) continue;
        const auto departure = formats::parseDdMMyyyy(*t.trip->departureDate);
        // An unreadable departure gives no date here and is skipped, as the index skips the key
        // -1.
        if (departure && formats::dayKey(*departure) == key) tally.add(t);
    }
    return tally.take();
}

} // namespace stats
