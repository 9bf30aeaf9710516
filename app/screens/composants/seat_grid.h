#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>

// The seat map of one departure, painted: five cells a row, the aisle in the middle,
// free seats green and taken ones red. A click or Enter on a free seat chooses it;
// the arrows move between free seats.
class SeatGrid : public QWidget {
    Q_OBJECT
public:
    SeatGrid(const QStringList &freeLabels, int capacity, QWidget *parent = nullptr);

    int capacity() const { return m_capacity; }
    int rows() const;
    // Cell geometry for the current width.
    QRect cellRect(int cell) const;
    int cellAt(const QPoint &pos) const; // -1 outside any cell
    int seatOfCell(int cell) const { return m_cells.value(cell); }
    bool isFree(int seat) const;
    int focusedSeat() const { return m_focused; }

    // The cells shrink to the height given as well as to the width, so that every row
    // shows at once (a dialog on a wide window) rather than in a scrolled column.
    void setFitsHeight(bool fits);
    bool hasHeightForWidth() const override { return !m_fitsHeight; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void seatChosen(const QString &label);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    int cellSize(int width) const;
    int gap() const;
    int cellOfSeat(int seat) const;
    void moveFocus(int step);
    QList<int> m_cells; // seat number per cell, 0 for an empty one
    QSet<QString> m_free;
    int m_capacity;
    int m_focused = 0; // seat under the keyboard cursor, 0: none
    bool m_fitsHeight = false;
};
