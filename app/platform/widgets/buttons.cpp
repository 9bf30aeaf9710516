#include "platform/widgets/buttons.h"

#include "platform/widgets/icons.h"

#include <QPushButton>

namespace buttons {

QPushButton *filled(const QString &text, const QString &icon, const QColor &background,
                    const QColor &foreground) {
    auto *b = new QPushButton(text);
    if (!icon.isEmpty()) b->setIcon(icons::icon(icon, foreground, 20));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(48);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px;"
                                    " font-size: 15px; font-weight: 600; padding: 0 16px; }"
                                    "QPushButton:hover { background: %3; }")
                         .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb),
                              background.darker(108).name(QColor::HexArgb)));
    return b;
}

QPushButton *outlined(const QString &text, const QString &icon, const QColor &color) {
    auto *b = new QPushButton(text);
    if (!icon.isEmpty()) b->setIcon(icons::icon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1;"
                                    " border-radius: 12px; font-size: 15px; font-weight: 600; padding: 0 16px; }")
                         .arg(color.name(QColor::HexArgb)));
    return b;
}

QPushButton *text(const QString &label, const QColor &color) {
    auto *b = new QPushButton(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                    " font-size: 14px; font-weight: 600; padding: 8px; }")
                         .arg(color.name(QColor::HexArgb)));
    return b;
}

} // namespace buttons
