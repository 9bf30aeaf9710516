#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QStackedLayout;

// The stack of screens of one window: push, pop (back arrow, Esc, Alt+Left) and
// replace-all. Screens taken off the stack are destroyed.
class ScreenStack : public QWidget {
    Q_OBJECT
public:
    explicit ScreenStack(QWidget *parent = nullptr);
    ~ScreenStack() override;

    void push(QWidget *screen);
    // Pushes the screen and resolves with the value it gives to finish(), or with nothing
    // when it is closed otherwise (back arrow, Esc, a replace-all, the stack going away).
    // The caller checks isMounted() on itself before going on.
    QCoro::Task<std::optional<QVariant>> pushForResult(QWidget *screen);
    // Closes the screen pushed for a result that holds this widget, with the result.
    static void finish(QWidget *inside, const QVariant &result);
    // Closes the top screen; false (and nothing happens) at the root.
    bool pop();
    // The screen becomes the only one; no back action returns to the screens before.
    void replaceAll(QWidget *screen);

    int depth() const { return int(m_screens.size()); }
    QWidget *top() const;
    QList<QWidget *> screens() const;

    // Gives the keyboard to the screen's own choice (its focus proxy), else to its first
    // control in Tab order other than the back arrow, which Esc already does.
    static void focusFirstControl(QWidget *screen);

    // The stack a widget is shown in, or nullptr.
    static ScreenStack *of(const QWidget *w);
    // True while the widget is alive and part of a screen still on a stack: what a
    // screen checks before it goes on after an awaited call.
    static bool isMounted(const QWidget *w);

signals:
    void changed();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void discard(QWidget *screen);
    void resolve(QWidget *screen, const std::optional<QVariant> &result);
    void backAction();
    QStackedLayout *m_layout;
    QList<QPointer<QWidget>> m_screens;
    QHash<QWidget *, QObject *> m_ports; // screens pushed for a result
};
