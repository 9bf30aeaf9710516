#pragma once
// The seat map of a coach: rows of two seats, the aisle, two seats.

#include <QList>
#include <QString>

namespace seats {

// The seat number padded with '0' to two characters: 1 -> "01", 123 -> "123".
QString seatLabel(qint64 n);

// One entry per cell, five cells a row, row by row: the seat number, or 0 for the aisle
// and for the places past the capacity in the last row.
QList<int> seatCells(int capacity);
int seatRows(int capacity);

} // namespace seats
