#include "platform/widgets/choice_chip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

ChoiceChip::ChoiceChip(const QString &label, QWidget *parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
}

QSize ChoiceChip::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 32, 32};
}

void ChoiceChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    if (isChecked()) {
        p.fillPath(path, m_selected);
        p.setPen(Qt::white);
    } else {
        p.fillPath(path, QColor(0xEE, 0xEE, 0xEE));
        p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
        p.drawPath(path);
        p.setPen(QColor(0x42, 0x42, 0x42));
    }
    p.drawText(rect(), Qt::AlignCenter, text());
}

ChoiceChipGroup::ChoiceChipGroup(const QStringList &labels, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (int i = 0; i < labels.size(); ++i) {
        auto *c = new ChoiceChip(labels[i]);
        m_chips.append(c);
        row->addWidget(c);
        connect(c, &ChoiceChip::clicked, this, [this, i] { setSelected(i); });
    }
    row->addStretch();
}

void ChoiceChipGroup::setSelected(int index) {
    if (index < -1 || index >= count()) return;
    for (int i = 0; i < count(); ++i) m_chips[i]->setChecked(i == index);
    if (index == m_selected) return;
    m_selected = index;
    emit selectionChanged(index);
}

void ChoiceChipGroup::setSelectedColor(const QColor &c) {
    for (auto *chip : m_chips) chip->setSelectedColor(c);
}
