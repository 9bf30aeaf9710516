#include "platform/widgets/desktop.h"

#include "platform/widgets/theme.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

// Every resize of the window resizes the screens in it: the widget's own resizes are
// enough to see the window cross the width.
class WideWatch : public QObject {
public:
    WideWatch(QWidget *widget, std::function<void(bool)> changed)
        : QObject(widget), m_widget(widget), m_changed(std::move(changed)), m_wide(desktop::isWide(widget)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (watched == m_widget && (e->type() == QEvent::Resize || e->type() == QEvent::ParentChange)) {
            const bool wide = desktop::isWide(m_widget);
            if (wide != m_wide) {
                m_wide = wide;
                m_changed(wide);
            }
        }
        return false;
    }

private:
    QWidget *m_widget;
    std::function<void(bool)> m_changed;
    bool m_wide;
};

} // namespace

bool desktop::isWide(const QWidget *widget) {
    return widget && widget->window()->width() >= theme::desktopWidth;
}

void desktop::onWideChanged(QWidget *widget, std::function<void(bool)> changed) {
    if (widget) new WideWatch(widget, std::move(changed));
}
