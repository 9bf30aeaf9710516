/*
 * Builds the white card frame, whose vertical layout callers fill through body(), and the title
 * labels. The titled constructor first runs the plain one, then puts its heading row at the top of
 * that layout.
 */
#include "platform/widgets/card.h"

#include "platform/widgets/icons.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

Card::Card(QWidget *parent) : QFrame(parent), m_body(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("card"));
    // The selector keeps the background and radius from spreading to the plain widgets inside the
    // card.
    setStyleSheet(QStringLiteral("#card { background: white; border-radius: 14px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 28));
    setGraphicsEffect(shadow);
    m_body->setContentsMargins(16, 14, 16, 14);
    m_body->setSpacing(10);
}

Card::Card(const QString &title, const QString &icon, const QColor &iconColor, QWidget *parent)
    : Card(parent) {
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *badge = icons::label(icon, 20, iconColor);
    badge->setFixedSize(34, 34);
    QColor tint = iconColor;
    // The badge background is the icon's own colour at alpha 30 of 255, hence the name with alpha
    // below.
    tint.setAlpha(30);
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px;")
                             .arg(iconColor.name(), tint.name(QColor::HexArgb)));
    head->addWidget(badge);
    auto *t = makeTitleLabel(title, 16, 700);
    t->setObjectName(QStringLiteral("cardTitle"));
    head->addWidget(t, 1);
    m_body->addLayout(head);
}

// Without a parent the caller owns the label until a layout or widget takes it.
QLabel *makeTitleLabel(const QString &text, int pixelSize, int weight, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: #212121; background: transparent;"));
    return l;
}
