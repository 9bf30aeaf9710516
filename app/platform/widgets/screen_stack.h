#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

// The stack of screens of one window: push, pop (back arrow, Esc, Alt+Left) and
// replace-all. Screens taken off the stack are destroyed.
class ScreenStack : public QWidget {
    Q_OBJECT
public:
    explicit ScreenStack(QWidget *parent = nullptr);

    void push(QWidget *screen);
    // Closes the top screen; false (and nothing happens) at the root.
    bool pop();
    // The screen becomes the only one; no back action returns to the screens before.
    void replaceAll(QWidget *screen);

    int depth() const { return int(m_screens.size()); }
    QWidget *top() const;
    QList<QWidget *> screens() const;

    // The stack a widget is shown in, or nullptr.
    static ScreenStack *of(const QWidget *w);
    // True while the widget is alive and part of a screen still on a stack: what a
    // screen checks before it goes on after an awaited call.
    static bool isMounted(const QWidget *w);

signals:
    void changed();

private:
    void discard(QWidget *screen);
    void backAction();
    QStackedLayout *m_layout;
    QList<QPointer<QWidget>> m_screens;
};
