#pragma once
// What the arrivals tab shows: the parcels coming to the agency, under three sections,
// grouped by the trip that carries them, searched by reference and telephone. No
// widgets: the tab, its tests and its benchmark share it.

#include "models/colis.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace arrivages {

// The sections, in the order of their chips.
enum Section { EnTransit = 0, Arrives = 1, EnAttente = 2 };
constexpr int kSections = 3;
// "En transit", "Arrivés", "En attente depuis trop longtemps".
const QStringList &sectionLabels();
// The section of a parcel, -1 when it is in none (delivered, canceled, recorded).
int sectionOf(const Colis &c);

// Pieces sent so far: "envoye", else the sum of the dispatches.
qint64 piecesSent(const Colis &c);
// Pieces sent minus pieces received, as the server recorded it or from the counts.
qint64 ecartOf(const Colis &c);
// May be marked arrived now.
bool receivable(const Colis &c);

// One trip's parcels of one section, in list order.
struct Group {
    std::optional<qint64> tripId;
    int section = 0;
    std::vector<int> members; // positions in the list
    qint64 pieces = 0;        // pieces sent of its parcels
};

// A row of the list: a parcel (its position in the list, >= 0) or the heading of a
// group (-1 - the group's number).
inline bool isHeading(int row) { return row < 0; }
inline int groupOfHeading(int row) { return -1 - row; }

class ArrivagesIndex {
public:
    void setList(QList<Colis> list);
    const QList<Colis> &list() const { return m_list; }
    const Group &group(int g) const { return m_groups[size_t(g)]; }
    int groupCount() const { return int(m_groups.size()); }
    // The section's rows under a search text (lower-cased, trimmed): each group's
    // heading followed by its parcels that match; a group with none is left out.
    std::vector<int> filter(int section, const QString &search) const;
    // The rows of `kept` (kept under a search that `search` contains) that still match.
    std::vector<int> narrow(const std::vector<int> &kept, const QString &search) const;
    // The parcels of the trip that may be marked arrived, in list order.
    QList<Colis> receivableOnTrip(qint64 tripId) const;

private:
    struct Needle {
        explicit Needle(const QString &search);
        std::string text;
        quint64 chars = 0, pairs = 0;
        bool exact = false;
    };
    bool matches(int i, const Needle &needle) const;
    QList<Colis> m_list;
    std::vector<Group> m_groups;
    // Per section: its groups' rows, headings included, in order.
    std::array<std::vector<int>, kSections> m_rows;
    // Reference, receiver's and sender's telephones of each parcel, lower-cased in UTF-8
    // one after the other, split by a character nobody types: one search reads them all.
    std::string m_keys;
    std::vector<quint32> m_starts;
    // Per parcel: the characters and pairs of characters of its keys, as bits.
    std::vector<quint64> m_chars;
    std::vector<quint64> m_pairs;
};

} // namespace arrivages
