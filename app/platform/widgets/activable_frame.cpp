/*
 * Calls onActivate when the left button is released or Enter, Return or Space is pressed; other
 * events, and these while it is empty, go to QFrame.
 */
#include "platform/widgets/activable_frame.h"

#include <QKeyEvent>
#include <QMouseEvent>

void ActivableFrame::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && onActivate) {
        onActivate();
        return;
    }
    QFrame::mouseReleaseEvent(e);
}

void ActivableFrame::keyPressEvent(QKeyEvent *e) {
    const int k = e->key();
    if (onActivate && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
        onActivate();
        return;
    }
    QFrame::keyPressEvent(e);
}
