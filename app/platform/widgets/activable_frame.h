#pragma once

#include <QFrame>

#include <functional>

class QKeyEvent;
class QMouseEvent;

// A frame that answers like a button: a left click, Enter or Space calls onActivate
// (nothing while it is empty). Rows and chips of several screens are such frames.
class ActivableFrame : public QFrame {
public:
    using QFrame::QFrame;
    std::function<void()> onActivate;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};
