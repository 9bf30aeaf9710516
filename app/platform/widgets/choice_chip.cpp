/*
 * Draws selectable chips by hand and groups them so that at most one is checked. Each chip is a
 * checkable button that toggles itself on a click; the group answers the click through
 * setSelected, which sets the check state of all chips again and signals a change.
 */
#include "platform/widgets/choice_chip.h"

#include "platform/widgets/fields.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

ChoiceChip::ChoiceChip(const QString &label, QWidget *parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
}

// Leaves 16 pixels on each side of the label.
QSize ChoiceChip::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 32, 32};
}

void ChoiceChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel outline on whole pixels and inside the widget. A
    // radius of half the height makes the ends round.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    // Tested before the checked state, so a disabled chip is grey even when checked.
    if (!isEnabled()) {
        p.fillPath(path, palette::grey100);
        p.setPen(QPen(palette::grey300, 1));
        p.drawPath(path);
        p.setPen(palette::grey400);
    } else if (isChecked()) {
        p.fillPath(path, m_selected);
        p.setPen(Qt::white);
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        p.setFont(bold);
    } else {
        p.fillPath(path, QColor(0xEE, 0xEE, 0xEE));
        p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
        p.drawPath(path);
        p.setPen(QColor(0x42, 0x42, 0x42));
    }
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(palette::blue, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1, height() / 2.0 - 1);
    }
}

void ChoiceChip::keyPressEvent(QKeyEvent *e) {
    // Enter picks the chip as Space does.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

ChoiceChipGroup::ChoiceChipGroup(const QStringList &labels, QWidget *parent) : QWidget(parent) {
    // Wraps over lines when the labels do not fit the width.
    auto *row = new FlowLayout(this, 8, 8);
    for (int i = 0; i < labels.size(); ++i) {
        auto *c = new ChoiceChip(labels[i]);
        m_chips.append(c);
        row->addWidget(c);
        connect(c, &ChoiceChip::clicked, this, [this, i] { setSelected(i); });
    }
}

void ChoiceChipGroup::setChipEnabled(int index, bool enabled) {
    if (ChoiceChip *c = chip(index)) {
        c->setEnabled(enabled);
        // Disabling the selected chip clears the selection, which emits selectionChanged(-1).
        if (!enabled && index == m_selected) setSelected(-1);
    }
}

void ChoiceChipGroup::setSelected(int index) {
    // Three chips accept -1 to 2; other values are ignored.
    if (index < -1 || index >= count()) return;
    // Done even when the index is unchanged: a click on the selected chip has just unchecked it,
    // and this checks it again without a signal. setChecked does not emit clicked, so the handler
    // is not entered again.
    for (int i = 0; i < count(); ++i) m_chips[i]->setChecked(i == index);
    if (index == m_selected) return;
    m_selected = index;
    emit selectionChanged(index);
}

void ChoiceChipGroup::setSelectedColor(const QColor &c) {
    for (auto *chip : m_chips) chip->setSelectedColor(c);
}
