#include "platform/widgets/screen_stack.h"

#include "platform/widgets/waits.h"
#include "platform/widgets/bottom_sheet.h"

#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QStackedLayout>

ScreenStack::ScreenStack(QWidget *parent) : QWidget(parent), m_layout(new QStackedLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    for (const QKeySequence &k : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto *s = new QShortcut(k, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, &ScreenStack::backAction);
    }
}

bool ScreenStack::focusNextPrevChild(bool next) {
    // From control to control along the chain. A screen or a page handing its focus to one
    // of its fields (a focus proxy) is no stop: Tab coming round from the navigation bar
    // would land on that field and pass over the controls above it.
    QWidget *from = QApplication::focusWidget();
    if (!from || !isAncestorOf(from)) return QWidget::focusNextPrevChild(next);
    QWidget *w = from;
    for (int guard = 0; guard < 100000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == from) return false;
        if (w->isWindow() || w->focusProxy() || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus ||
            !w->isVisible() || !w->isEnabled())
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

ScreenStack::~ScreenStack() {
    m_screens.clear(); // callers resumed later see themselves unmounted
    const auto ports = m_ports.keys();
    for (QWidget *screen : ports) resolve(screen, std::nullopt);
}

QCoro::Task<std::optional<QVariant>> ScreenStack::pushForResult(QWidget *screen) {
    // Not owned by the stack: the awaiting caller resumes from a queued call, which may
    // come after the stack itself is gone.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    auto *port = new AnswerPort;
    m_ports.insert(screen, port);
    push(screen);
    std::optional<QVariant> answer = co_await waitForAnswer(port);
    returnFocus(opener, answer.has_value());
    co_return answer;
}

void ScreenStack::resolve(QWidget *screen, const std::optional<QVariant> &result) {
    auto *port = static_cast<AnswerPort *>(m_ports.take(screen));
    if (port) port->answer(result.has_value(), result.value_or(QVariant()));
}

void ScreenStack::finish(QWidget *inside, const QVariant &result) {
    const QWidget *child = inside;
    for (QWidget *p = inside ? inside->parentWidget() : nullptr; p; child = p, p = p->parentWidget()) {
        auto *stack = qobject_cast<ScreenStack *>(p);
        if (!stack) continue;
        QWidget *screen = const_cast<QWidget *>(child);
        if (!stack->m_ports.contains(screen)) return;
        // Off the stack first, so the caller resumes on top again.
        stack->m_screens.removeAll(screen);
        if (QWidget *t = stack->top()) stack->m_layout->setCurrentWidget(t);
        stack->resolve(screen, result);
        stack->discard(screen);
        emit stack->changed();
        return;
    }
}

QWidget *ScreenStack::top() const { return m_screens.isEmpty() ? nullptr : m_screens.last().data(); }

QList<QWidget *> ScreenStack::screens() const {
    QList<QWidget *> out;
    for (const auto &s : m_screens)
        if (s) out.append(s);
    return out;
}

void ScreenStack::focusFirstControl(QWidget *screen) {
    if (!screen->focusProxy()) {
        for (QWidget *w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
            if (!screen->isAncestorOf(w)) continue;
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(screen) || !w->isEnabled()) continue;
            if (w->objectName() == QLatin1String("backButton")) continue;
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    screen->setFocus();
}

void ScreenStack::push(QWidget *screen) {
    m_screens.append(screen);
    m_layout->addWidget(screen);
    m_layout->setCurrentWidget(screen);
    focusFirstControl(screen);
    emit changed();
}

bool ScreenStack::pop() {
    if (m_screens.size() <= 1) return false;
    QWidget *old = m_screens.takeLast();
    if (QWidget *t = top()) m_layout->setCurrentWidget(t);
    discard(old);
    emit changed();
    return true;
}

void ScreenStack::replaceAll(QWidget *screen) {
    const auto old = m_screens;
    m_screens.clear();
    m_screens.append(screen);
    m_layout->addWidget(screen);
    m_layout->setCurrentWidget(screen);
    for (const auto &s : old) discard(s);
    // Sheets and dialogs belong to the screens that opened them.
    BottomSheet::closeAll(window());
    focusFirstControl(screen);
    emit changed();
}

void ScreenStack::discard(QWidget *screen) {
    if (!screen) return;
    resolve(screen, std::nullopt);
    m_layout->removeWidget(screen);
    screen->hide();
    // Unparented at once so isMounted() turns false; deleted later because the call
    // may come from one of the screen's own handlers.
    screen->setParent(nullptr);
    screen->deleteLater();
}

void ScreenStack::backAction() {
    if (BottomSheet::closeTop(window())) return;
    pop();
}

ScreenStack *ScreenStack::of(const QWidget *w) {
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *s = qobject_cast<ScreenStack *>(p)) return s;
    return nullptr;
}

bool ScreenStack::isMounted(const QWidget *w) {
    if (!w) return false;
    const QWidget *child = w;
    for (QWidget *p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
        if (auto *s = qobject_cast<ScreenStack *>(p)) {
            for (const auto &screen : s->m_screens)
                if (screen == child) return true;
            return false;
        }
    }
    return false;
}

#include "screen_stack.moc"
