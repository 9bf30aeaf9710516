/*
 * Wraps a scrolling view and runs a caller's coroutine when the user pulls down at the top, wheels
 * past it or presses F5. An event filter on the viewport measures the gesture, showPull moves the
 * indicator with the drag, and the triggers end in refresh. The m_refreshing flag lets one run go
 * at a time and keeps showPull off the indicator meanwhile.
 */
#include "platform/widgets/pull_to_refresh.h"

#include "platform/widgets/progress.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
const int kThreshold = 80;
}

PullToRefresh::PullToRefresh(QAbstractScrollArea *view, Refresh refresh, QWidget *parent)
    : QWidget(parent), m_view(view), m_refresh(std::move(refresh)),
      m_indicator(new ProgressIndicator(30)) {
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(view);
    // Parented after the view was added, so the indicator stacks above it.
    m_indicator->setParent(this);
    m_indicator->setObjectName(QStringLiteral("refreshIndicator"));
    m_indicator->hide();
    // A scroll area receives its mouse and wheel events on the viewport, not on itself.
    view->viewport()->installEventFilter(this);
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] { this->refresh(); });
    // A page around the view may answer F5 too, with the same reload: Qt then calls
    // the press ambiguous, and either of the two runs it.
    connect(f5, &QShortcut::activatedAmbiguously, this, [this] { this->refresh(); });
}

bool PullToRefresh::atTop() const {
    return m_view->verticalScrollBar()->value() <= m_view->verticalScrollBar()->minimum();
}

void PullToRefresh::resizeEvent(QResizeEvent *) {
    m_indicator->move((width() - m_indicator->width()) / 2, m_indicator->y());
}

void PullToRefresh::showPull(int distance) {
    if (m_refreshing) return;
    if (distance <= 0) {
        m_indicator->hide();
        return;
    }
    // The indicator follows at half the drag and stops at 40: a pull of 50 puts it at 25, a pull
    // of 200 at 40.
    m_indicator->move((width() - m_indicator->width()) / 2, qMin(distance, kThreshold) / 2);
    m_indicator->show();
    m_indicator->raise();
}

bool PullToRefresh::eventFilter(QObject *, QEvent *e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        // A press away from the top stores -1, so the moves and release that follow are ignored.
        m_pressY = atTop() ? int(static_cast<QMouseEvent *>(e)->position().y()) : -1;
        break;
    case QEvent::MouseMove:
        if (m_pressY >= 0) showPull(int(static_cast<QMouseEvent *>(e)->position().y()) - m_pressY);
        break;
    case QEvent::MouseButtonRelease:
        if (m_pressY >= 0) {
            const int d = int(static_cast<QMouseEvent *>(e)->position().y()) - m_pressY;
            m_pressY = -1;
            if (d >= kThreshold) refresh();
            else showPull(0);
        }
        break;
    case QEvent::Wheel: {
        const int dy = static_cast<QWheelEvent *>(e)->angleDelta().y();
        if (dy > 0 && atTop()) {
            m_wheel += dy;
            // Three notches past the top count as a pull.
            if (m_wheel >= 360) {
                m_wheel = 0;
                refresh();
            }
        } else {
            // Wheeling the other way, or before the top is reached, starts the count again.
            m_wheel = 0;
        }
        break;
    }
    default:
        break;
    }
    // Events are watched but not consumed, so the view still scrolls and selects.
    return false;
}

QCoro::Task<void> PullToRefresh::refresh() {
    if (m_refreshing || !m_refresh) co_return;
    // Set before the first suspension, so a second trigger during the wait returns at once.
    m_refreshing = true;
    m_indicator->move((width() - m_indicator->width()) / 2, 12);
    m_indicator->show();
    m_indicator->raise();
    // The widget may be destroyed while the refresh is awaited; the guard then ends the coroutine
    // before it touches a member.
    QPointer<PullToRefresh> self(this);
    co_await m_refresh();
    if (!self) co_return;
    m_refreshing = false;
    m_indicator->hide();
    emit refreshFinished();
}
