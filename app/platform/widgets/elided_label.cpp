/*
 * Keeps the full text apart from the shown one, so each resize cuts afresh and a wider label gets
 * its words back.
 */
#include "platform/widgets/elided_label.h"

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text) {
    m_full = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent *e) {
    QLabel::resizeEvent(e);
    elide();
}

void ElidedLabel::elide() {
    // Before the label has a width, the text's own length counts as room.
    const int room = width() > 0 ? width() : fontMetrics().horizontalAdvance(m_full);
    QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, room));
}
