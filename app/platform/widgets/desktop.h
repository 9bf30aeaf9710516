#pragma once

#include <functional>

class QWidget;

// The two layouts of the application: the phone-shaped column, and the desktop program
// a window of theme::desktopWidth or more gets.
namespace desktop {

// True when the widget's window is wide enough for the desktop layout.
bool isWide(const QWidget *widget);

// Calls back with the new answer of isWide() each time the widget's window crosses the
// width, once the widget has been resized into it. Dropped with the widget.
void onWideChanged(QWidget *widget, std::function<void(bool wide)> changed);

} // namespace desktop
