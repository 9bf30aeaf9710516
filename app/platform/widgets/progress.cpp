/*
 * Draws a three-quarter arc that turns once a second. The looping animation writes the angle and
 * asks for a repaint, and it runs between the show and hide events, so a hidden spinner costs no
 * repaints.
 */
#include "platform/widgets/progress.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressIndicator::ProgressIndicator(int diameter, QColor color, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_color(color), m_anim(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("progressIndicator"));
    setFixedSize(diameter, diameter);
    m_anim->setStartValue(0);
    m_anim->setEndValue(360);
    m_anim->setDuration(1000);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toInt();
        update();
    });
}

QSize ProgressIndicator::sizeHint() const { return {m_diameter, m_diameter}; }

void ProgressIndicator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the size but stays at least 2 wide: 36 gives 4, and 9 still gives 2.
    const qreal w = qMax(2.0, m_diameter / 9.0);
    QPen pen(m_color, w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    // QPainter counts sixteenths of a degree, anticlockwise when positive, so the negated start
    // angle turns the arc clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void ProgressIndicator::showEvent(QShowEvent *) { m_anim->start(); }
void ProgressIndicator::hideEvent(QHideEvent *) { m_anim->stop(); }
