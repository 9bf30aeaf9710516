/*
 * Lays out a coach's seats as a flat list of cells, five to a row with the aisle in the middle.
 */
#include "figures/seat_layout.h"

namespace seats {

namespace {
constexpr int kColumns = 5;
constexpr int kAisle = 2;
} // namespace

QString seatLabel(qint64 n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QList<int> seatCells(int capacity) {
    if (capacity <= 0) return {};
    // One row of five cells for every started group of four seats.
    const int cells = capacity + (capacity + 3) / 4;
    QList<int> out(cells, 0);
    for (int i = 0; i < cells; ++i) {
        const int row = i / kColumns, column = i % kColumns;
        if (column == kAisle) continue;
        // Columns after the aisle already count one too many, which stands in for the + 1 of those
        // before it: row 1 gives 5, 6, aisle, 7, 8.
        const int seat = 4 * row + (column < kAisle ? column + 1 : column);
        out[i] = seat <= capacity ? seat : 0;
    }
    return out;
}

int seatRows(int capacity) {
    if (capacity <= 0) return 0;
    const int cells = capacity + (capacity + 3) / 4;
    // Rounds up: 5 seats take 7 cells, so 2 rows.
    return (cells + kColumns - 1) / kColumns;
}

} // namespace seats
