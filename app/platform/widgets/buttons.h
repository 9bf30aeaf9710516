#pragma once

#include <QColor>
#include <QString>

class QAbstractButton;
class QKeySequence;
class QPushButton;

// Buttons in the application's look.
namespace buttons {

// A filled button with an optional leading icon (Material icon name).
QPushButton *filled(const QString &text, const QString &icon, const QColor &background,
                    const QColor &foreground = Qt::white);
// A white button with a border in the given colour.
QPushButton *outlined(const QString &text, const QString &icon, const QColor &color);
// A flat text button.
QPushButton *text(const QString &text, const QColor &color);

// Enter presses the focused button (push, tool or any other), as Space does: Qt leaves
// Enter to a dialog's default button. Installed once on the application.
void installEnterPressesButtons();

// The keys press the button from anywhere in its window while it is shown and enabled
// (a screen under another, a hidden tab, do not answer); its tooltip names the keys.
void bindKeys(QAbstractButton *button, const QKeySequence &keys);

} // namespace buttons
