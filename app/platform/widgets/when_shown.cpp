#include "platform/widgets/when_shown.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

namespace {

class ShowWatch : public QObject {
public:
    ShowWatch(QWidget *widget, std::function<void()> action)
        : QObject(widget), m_action(std::move(action)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (watched == parent() && e->type() == QEvent::Show) {
            // Queued: the action may push a screen, which must not happen while the
            // stack is still showing this one.
            QMetaObject::invokeMethod(watched, std::move(m_action), Qt::QueuedConnection);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

void whenShown(QWidget *widget, std::function<void()> action) {
    if (!widget) return;
    if (widget->isVisible() || !widget->window()->isVisible()) {
        action();
        return;
    }
    new ShowWatch(widget, std::move(action));
}
