#include "platform/widgets/async_page.h"

#include "platform/widgets/progress.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/refresh_banner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

AsyncPage::AsyncPage(Resolve resolve, QWidget *parent)
    : QWidget(parent), m_resolve(std::move(resolve)), m_layout(new QVBoxLayout(this)),
      m_banner(new RefreshBanner) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Made before any view: its button comes first in Tab order, as it is laid out.
    m_layout->addWidget(m_banner);
    refresh();
}

void AsyncPage::scheduleRefresh() {
    if (m_queued) return;
    m_queued = true;
    // Queued: never in the middle of a handler of the page itself.
    QMetaObject::invokeMethod(this, [this] {
        m_queued = false;
        if (m_shown && !isVisible()) {
            m_stale = true; // taken down or behind another screen: wait until shown
            return;
        }
        refresh();
    }, Qt::QueuedConnection);
}

void AsyncPage::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    m_shown = true;
    if (m_stale) {
        m_stale = false;
        refresh();
    }
}

namespace {
// The scroll area fills its widget's background; the page's own shows through instead.
void setScrolled(QScrollArea *scroll, QWidget *w) {
    scroll->setWidget(w);
    w->setAutoFillBackground(false);
}

// The last control of the widget in Tab order (itself when it holds none), or nullptr.
QWidget *lastControlOf(QWidget *w) {
    QWidget *last = nullptr;
    QWidget *top = w->window();
    for (QWidget *c = top->nextInFocusChain(); c && c != top; c = c->nextInFocusChain())
        if (c->focusPolicy() != Qt::NoFocus && (c == w || w->isAncestorOf(c))) last = c;
    return last;
}

// A view built now joins the window's Tab chain at its end, after the widgets laid out
// below the page and after the navigation bar: its controls are put back after the last
// control laid out before the page.
void keepTabPlace(AsyncPage *page) {
    QWidget *parent = page->parentWidget();
    QLayout *layout = parent ? parent->layout() : nullptr;
    if (!layout) return;
    QWidget *anchor = nullptr;
    for (int i = layout->indexOf(page) - 1; i >= 0 && !anchor; --i)
        if (QWidget *before = layout->itemAt(i)->widget()) anchor = lastControlOf(before);
    if (!anchor) return;
    QList<QWidget *> controls;
    QWidget *top = page->window();
    for (QWidget *w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
        if (w->focusPolicy() == Qt::NoFocus || !page->isAncestorOf(w)) continue;
        // A control inside one already taken moves with it.
        if (std::any_of(controls.cbegin(), controls.cend(), [w](const QWidget *c) { return c->isAncestorOf(w); }))
            continue;
        controls.append(w);
    }
    for (QWidget *c : std::as_const(controls)) {
        QWidget::setTabOrder(anchor, c);
        anchor = c;
    }
}

} // namespace

QWidget *readableColumn(QWidget *content, int maxWidth) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("readableColumn"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    content->setMaximumWidth(maxWidth);
    // Stretches, not an alignment: aligned, the content would shrink to its size hint.
    row->addStretch(1);
    row->addWidget(content, 10000);
    row->addStretch(1);
    return w;
}

QWidget *AsyncPage::defaultView(const Page &p) const {
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    if (p.kind == Kind::Loading) {
        w->setObjectName(QStringLiteral("loadingView"));
        col->addStretch();
        col->addWidget(new ProgressIndicator(40, p.indicator), 0, Qt::AlignCenter);
        col->addStretch();
        return w;
    }
    w->setObjectName(QStringLiteral("errorView"));
    col->setContentsMargins(24, 24, 24, 24);
    col->addStretch();
    auto *l = new QLabel(p.errorText);
    l->setObjectName(QStringLiteral("errorText"));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; background: transparent;")
                         .arg(p.errorColor.name())
                         .arg(theme::type::bodyLarge));
    // Full width (no alignment flag) so the wrapped text gets the height it needs.
    col->addWidget(l);
    col->addStretch();
    return w;
}

QWidget *AsyncPage::frame(const Page &p, QWidget *view) {
    m_scroll = nullptr;
    m_pull = nullptr;
    QWidget *inner = p.maxWidth > 0 ? readableColumn(view, p.maxWidth) : view;
    if (p.kind == Kind::Loading || !p.scrolls) {
        if (p.reload) {
            // F5 still reloads a page that does not scroll.
            auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), inner);
            f5->setContext(Qt::WidgetWithChildrenShortcut);
            auto reload = p.reload;
            connect(f5, &QShortcut::activated, inner, [reload] { reload(); });
            // A pull to refresh inside answers F5 too: the press is then ambiguous, and
            // whichever of the two Qt gives it to reloads.
            connect(f5, &QShortcut::activatedAmbiguously, inner, [reload] { reload(); });
        }
        return inner;
    }
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    setScrolled(m_scroll, inner);
    if (!p.reload) return m_scroll;
    m_pull = new PullToRefresh(m_scroll, p.reload);
    return m_pull;
}

void AsyncPage::refresh() {
    const Page p = m_resolve();
    m_banner->setReload(p.reload);
    m_banner->setError(p.kind == Kind::Content ? p.refreshError : QString());
    const bool sameContent = m_built && p.kind == Kind::Content && m_kind == Kind::Content && p.key == m_key;
    if (sameContent && m_scroll && p.scrolls) {
        // Same content, fresh data: swap the view inside the scroll area, keep the position.
        const int pos = m_scroll->verticalScrollBar()->value();
        QWidget *view = p.build();
        m_view = view;
        QWidget *inner = p.maxWidth > 0 ? readableColumn(view, p.maxWidth) : view;
        setScrolled(m_scroll, inner);
        m_scroll->widget()->adjustSize();
        m_scroll->verticalScrollBar()->setValue(pos);
        keepTabPlace(this);
        emit refreshed();
        return;
    }
    // Content that does not scroll keeps its own state while its key stays.
    if (sameContent && !p.scrolls) return;
    // The keyboard stays in the page across a rebuild, and a screen that hands its focus
    // to the page lands in the part that scrolls and reloads.
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
    const bool sameView = m_built && p.kind == m_kind && p.key == m_key && p.kind != Kind::Content;
    if (sameView && p.kind == Kind::Loading) return; // nothing new to show
    m_kind = p.kind;
    m_key = p.key;
    m_built = true;
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
    }
    QWidget *view = nullptr;
    if (p.kind == Kind::Content && p.scrolls) {
        // The frame first, so the content may connect to its scroll bar while it is built.
        m_page = frame(p, new QWidget);
        view = p.build();
        setScrolled(m_scroll, p.maxWidth > 0 ? readableColumn(view, p.maxWidth) : view);
    } else {
        view = p.build ? p.build() : defaultView(p);
        m_page = frame(p, view);
    }
    m_view = view;
    m_layout->addWidget(m_page);
    QWidget *target = m_scroll ? static_cast<QWidget *>(m_scroll) : m_page;
    setFocusProxy(target);
    if (hadFocus) target->setFocus();
    keepTabPlace(this);
    emit refreshed();
}
