#pragma once

#include <functional>

class QWidget;

// Runs the action now when the widget can be seen, otherwise once it is shown again
// (its tab chosen again, the screen over it closed). Dropped with the widget. A window
// never shown (pictures drawn offscreen) counts as seen.
void whenShown(QWidget *widget, std::function<void()> action);
