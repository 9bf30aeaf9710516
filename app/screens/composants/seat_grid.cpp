/*
 * Paints seats in a five-column grid, green when free and red when taken, and emits seatChosen
 * with the label when a free one is clicked or confirmed by key. The cells are laid out once from
 * the capacity; a cell's index gives its row and column, and 0 marks a cell without a seat.
 * Painting and hit testing share cellRect, so what is drawn is what can be pressed. The keyboard
 * cursor is kept as a seat number and turned back into a cell index to move.
 */
#include "screens/composants/seat_grid.h"

#include "figures/seat_layout.h"
#include "platform/widgets/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
const int kColumns = 5;
const int kGap = 10;
const int kMaxCell = 72;
const int kRing = 5; // room around the grid for the keyboard cursor
} // namespace

SeatGrid::SeatGrid(const QStringList &freeLabels, int capacity, QWidget *parent)
    : QWidget(parent), m_cells(seats::seatCells(capacity)), m_free(freeLabels.begin(), freeLabels.end()),
      m_capacity(capacity) {
    setObjectName(QStringLiteral("seatGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMouseTracking(true);
    // The keyboard cursor starts on the first free seat.
    for (int seat : m_cells)
        if (seat > 0 && isFree(seat)) {
            m_focused = seat;
            break;
        }
}

bool SeatGrid::isFree(int seat) const { return seat > 0 && m_free.contains(seats::seatLabel(seat)); }

// Rounds up so that a partly filled last row counts: 12 cells give (12 + 4) / 5 = 3 rows.
int SeatGrid::rows() const { return (int(m_cells.size()) + kColumns - 1) / kColumns; }

void SeatGrid::setFitsHeight(bool fits) {
    m_fitsHeight = fits;
    setSizePolicy(QSizePolicy::Expanding, fits ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    updateGeometry();
    update();
}

int SeatGrid::gap() const { return m_fitsHeight ? kGap / 2 : kGap; }

// Shares the width left after the ring and gaps: 400 wide with gaps of 10 gives (400 - 10 - 40) /
// 5 = 70. When fitting the height, the smaller of the two results wins. The lower bound holds even
// if the grid then exceeds the widget.
int SeatGrid::cellSize(int width) const {
    int size = (width - 2 * kRing - (kColumns - 1) * gap()) / kColumns;
    const int n = rows();
    if (m_fitsHeight && n > 0) size = qMin(size, (height() - 2 * kRing - (n - 1) * gap()) / n);
    return qBound(m_fitsHeight ? 20 : 24, size, kMaxCell);
}

int SeatGrid::heightForWidth(int width) const {
    const int n = rows();
    return n == 0 ? 0 : n * cellSize(width) + (n - 1) * gap() + 2 * kRing;
}

QSize SeatGrid::sizeHint() const {
    const int width = kColumns * kMaxCell + (kColumns - 1) * kGap;
    if (m_fitsHeight) return {width, rows() * (36 + gap()) + 2 * kRing};
    return {width, heightForWidth(400)};
}

QRect SeatGrid::cellRect(int cell) const {
    const int size = cellSize(width());
    const int gridWidth = kColumns * size + (kColumns - 1) * gap();
    const int left = (width() - gridWidth) / 2;
    // Cells run row by row: cell 7 is row 1, column 2, counting from 0.
    const int r = cell / kColumns, c = cell % kColumns;
    return {left + c * (size + gap()), kRing + r * (size + gap()), size, size};
}

int SeatGrid::cellAt(const QPoint &pos) const {
    for (int i = 0; i < m_cells.size(); ++i)
        if (cellRect(i).contains(pos)) return i;
    return -1;
}

int SeatGrid::cellOfSeat(int seat) const { return int(m_cells.indexOf(seat)); }

void SeatGrid::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(qMax(11, cellSize(width()) / 3));
    p.setFont(f);
    for (int i = 0; i < m_cells.size(); ++i) {
        const int seat = m_cells[i];
        if (seat == 0) continue; // the aisle, or past the capacity
        const bool free = isFree(seat);
        const QRectF r = QRectF(cellRect(i)).adjusted(1, 1, -1, -1);
        p.setPen(QPen(free ? QColor(0xFF4CAF50u) : QColor(0xFFF44336u), 2));
        p.setBrush(free ? QColor(0xFFC8E6C9u) : QColor(0xFFEF9A9Au));
        p.drawRoundedRect(r, 8, 8);
        p.setPen(free ? QColor(0xFF1B5E20u) : QColor(0xFFB71C1Cu));
        p.drawText(r, Qt::AlignCenter, seats::seatLabel(seat));
        if (hasFocus() && seat == m_focused) {
            // The ring reaches 3 pixels past the cell, plus half its 3-pixel pen: 4.5 in all,
            // within the 5 that kRing reserves at the edges.
            p.setPen(QPen(palette::blue, 3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(-4, -4, 4, 4), 10, 10);
        }
    }
}

void SeatGrid::mousePressEvent(QMouseEvent *e) {
    // Kept here: a press on a taken seat or a gap must not reach the sheet, which
    // would take it for a tap outside.
    e->accept();
    setFocus();
}

void SeatGrid::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    const int cell = cellAt(e->position().toPoint());
    // A release in a gap or margin hits no cell.
    if (cell < 0) return;
    const int seat = m_cells[cell];
    if (isFree(seat)) emit seatChosen(seats::seatLabel(seat)); // a taken seat does nothing
}

void SeatGrid::moveFocus(int step) {
    // To the next free seat in that direction (same column for up and down).
    int cell = m_focused > 0 ? cellOfSeat(m_focused) : -1;
    if (cell < 0) return;
    // Taken seats and empty cells are stepped over. A step of 1 runs on across row ends, from cell
    // 4 to cell 5, while a step of 5 stays in the column. With no free seat that way, the cursor
    // stays put.
    for (cell += step; cell >= 0 && cell < m_cells.size(); cell += step)
        if (isFree(m_cells[cell])) {
            m_focused = m_cells[cell];
            update();
            return;
        }
}

void SeatGrid::keyPressEvent(QKeyEvent *e) {
    switch (e->key()) {
    case Qt::Key_Left:
        moveFocus(-1);
        return;
    case Qt::Key_Right:
        moveFocus(1);
        return;
    case Qt::Key_Up:
        moveFocus(-kColumns);
        return;
    case Qt::Key_Down:
        moveFocus(kColumns);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (isFree(m_focused)) emit seatChosen(seats::seatLabel(m_focused));
        return;
    default:
        // Other keys go to the base class, which leaves them for the parent widget.
        QWidget::keyPressEvent(e);
    }
}
