/*
 * Covers a window with a dimming scrim and slides a panel holding the content over it, then hands
 * back at most one result. showBottomSheet builds the sheet and awaits its closed signal, which
 * close() emits. m_height is the height at rest and m_shown the height reached so far; the opening
 * animation, drags, window resizes and growing content all move the panel through layoutPanel. The
 * same event filter serves the window, the content and the drag handle, telling them apart by the
 * object it is given.
 */
#include "platform/widgets/bottom_sheet.h"

#include "platform/widgets/waits.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
const int kHandleHeight = 24;
const int kDialogMargin = 40; // around a sheet shown as a dialog
}

// Read from the sheet's own width, which follows the window's, so a resize across the limit
// changes the form at the next layoutPanel.
bool BottomSheet::isDialog() const { return width() >= theme::desktopWidth; }

BottomSheet::BottomSheet(QWidget *content, const SheetOptions &opt, QWidget *window)
    : QWidget(window), m_panel(new QWidget(this)), m_content(content), m_opt(opt),
      m_anim(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("bottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    m_panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    auto *col = new QVBoxLayout(m_panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *handle = new QWidget;
    handle->setObjectName(QStringLiteral("bottomSheetHandle"));
    handle->setFixedHeight(kHandleHeight);
    handle->setCursor(Qt::SizeVerCursor);
    handle->installEventFilter(this);
    col->addWidget(handle);
    col->addWidget(content, 1);
    // The window is watched to keep the sheet covering it, the content to notice when it asks for
    // more room.
    window->installEventFilter(this);
    content->installEventFilter(this);
    // Must come before targetHeight below, which reads width() through isDialog().
    setGeometry(window->rect());

    m_anim->setDuration(220);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { layoutPanel(v.toInt()); });
    // With no snap fractions the default of -1 is passed, which means the content's own height.
    const int h = targetHeight(m_opt.snapFractions.value(0, -1));
    m_height = h;
    show();
    raise();
    // A content that names its keyboard target (a focus proxy) gets the keys at once.
    if (content->focusProxy()) content->setFocus();
    else setFocus();
    m_anim->setStartValue(0);
    m_anim->setEndValue(h);
    m_anim->start();
}

// The resting height for a fraction of the window, or for the content when the fraction is not
// positive. In a narrow window 800 high with the default margin, 0.5 gives 400, and a content
// asking for 300 gives 324 with the handle; the limit is 736.
int BottomSheet::targetHeight(double fraction) const {
    QWidget *w = parentWidget();
    const int maxH = maxHeight();
    // A dialog has no drag heights: one with room to grow takes all it may.
    if (fraction > 0 && isDialog()) return maxH;
    int h = fraction > 0 ? int(w->height() * fraction)
                         : m_content->sizeHint()
                                   .expandedTo(m_content->minimumSizeHint())
                                   .expandedTo(m_content->minimumSize())
                                   .height() + kHandleHeight;
    // maxHeight() never returns less than 80, so the bounds stay in order even in a tiny window.
    return qBound(80, h, maxH);
}

int BottomSheet::maxHeight() const {
    const int h = parentWidget()->height();
    return qMax(80, isDialog() ? h - 2 * kDialogMargin : h - m_opt.minTopMargin);
}

// Places the panel with the given height risen. As a sheet the panel is really resized to that
// height; as a dialog it keeps its full size and is only moved, so m_height must be set before the
// call.
void BottomSheet::layoutPanel(int height) {
    m_shown = height;
    update();
    const bool dialog = isDialog();
    if (dialog != m_panel->property("dialog").toBool()) {
        m_panel->setProperty("dialog", dialog);
        m_panel->setStyleSheet(dialog ? QStringLiteral("#bottomSheetPanel { background: white; border-radius: 16px; }")
                                      : QStringLiteral("#bottomSheetPanel { background: white;"
                                                       " border-top-left-radius: 16px;"
                                                       " border-top-right-radius: 16px; }"));
    }
    if (!dialog) {
        m_panel->setGeometry(0, this->height() - height, width(), height);
        return;
    }
    // A dialog of the readable column's width, centred; opening and closing slide it.
    const int w = qMin(theme::readableWidth, width() - 2 * kDialogMargin);
    const int top = qMax(kDialogMargin, (this->height() - m_height) / 2);
    // In a window 1000 high with m_height 600, top is 200: the dialog starts at y 800 when height
    // is 0 and ends at 200 when it is 600.
    m_panel->setGeometry((width() - w) / 2, top + (m_height - height), w, m_height);
}

void BottomSheet::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The scrim darkens with the rise: half risen gives alpha 65 of 130. Dragging above the
    // resting height does not darken it further.
    const qreal shown = m_height > 0 ? qBound(0.0, m_shown / qreal(m_height), 1.0) : 1.0;
    p.fillRect(rect(), QColor(0, 0, 0, int(130 * shown)));
}

bool BottomSheet::eventFilter(QObject *o, QEvent *e) {
    // A sheet sized by its content grows when the content needs more (message lines
    // under its fields), up to the window's limit.
    if (o == m_content && e->type() == QEvent::LayoutRequest && m_opt.snapFractions.isEmpty() &&
        m_dragStartY < 0 && !m_closing) {
        // Only growth is followed; a content that shrinks leaves the height alone. If the opening
        // is still running its end is moved, so the panel does not jump.
        const int wanted = targetHeight(-1);
        if (wanted > m_height) {
            m_height = wanted;
            if (m_anim->state() == QAbstractAnimation::Running) m_anim->setEndValue(wanted);
            else layoutPanel(wanted);
        }
        return false;
    }
    if (o == parentWidget() && e->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Goes back to the opening height, so a height reached by dragging is not kept across a
        // resize.
        m_height = targetHeight(m_opt.snapFractions.value(0, -1));
        layoutPanel(m_height);
        return false;
    }
    if (o->objectName() == QLatin1String("bottomSheetHandle")) {
        auto *w = static_cast<QWidget *>(o);
        if (e->type() == QEvent::Paint) {
            if (isDialog()) return true; // a dialog is not dragged: the handle is only room
            QPainter p(w);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xBD, 0xBD, 0xBD));
            p.drawRoundedRect(QRectF(w->width() / 2.0 - 20, 10, 40, 4), 2, 2);
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(e);
            // Global coordinates, because the handle moves with the panel during the drag and
            // local ones would shift under the pointer. A value of -1 marks that no drag is going
            // on.
            m_dragStartY = int(me->globalPosition().y());
            m_dragStartHeight = m_panel->height();
            return true;
        }
        if (e->type() == QEvent::MouseMove && m_dragStartY >= 0) {
            auto *me = static_cast<QMouseEvent *>(e);
            const int dy = int(me->globalPosition().y()) - m_dragStartY;
            // Moving down makes dy positive and the panel lower: 400 at the press and 50 pixels
            // down gives 350.
            layoutPanel(qBound(0, m_dragStartHeight - dy, maxHeight()));
            update();
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease && m_dragStartY >= 0) {
            m_dragStartY = -1;
            const int h = m_panel->height();
            // Released below two thirds of the height at the press, the sheet closes: from 600,
            // anything under 400. A sheet that is not dismissible settles back instead.
            if (m_opt.dismissible && h < m_dragStartHeight * 2 / 3) {
                close(std::nullopt);
                return true;
            }
            // Snap to the nearest allowed height.
            int best = m_height;
            // The current resting height competes too, and is the only candidate without
            // fractions. With candidates 400 and 720, a release at 600 goes to 720, being 120 away
            // instead of 200.
            if (!m_opt.snapFractions.isEmpty()) {
                for (double f : m_opt.snapFractions) {
                    const int t = targetHeight(f);
                    if (qAbs(t - h) < qAbs(best - h)) best = t;
                }
            }
            m_height = best;
            m_anim->stop();
            m_anim->setStartValue(h);
            m_anim->setEndValue(best);
            m_anim->start();
            return true;
        }
    }
    return false;
}

void BottomSheet::mousePressEvent(QMouseEvent *e) {
    // Presses the content ignores also arrive here from the panel, hence the test of the position.
    if (!m_panel->geometry().contains(e->position().toPoint()) && m_opt.dismissible) close(std::nullopt);
}

void BottomSheet::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape && m_opt.dismissible) {
        close(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(e);
}

// The flag is set before the signal, so a slot that closes again has no effect and closed is
// emitted once. Deletion is deferred because the call may come from an event handler of the sheet
// or its content. The boolean in the signal keeps a null result apart from no result.
void BottomSheet::close(const std::optional<QVariant> &result) {
    if (m_closing) return;
    m_closing = true;
    hide();
    emit closed(result.has_value(), result.value_or(QVariant()));
    deleteLater();
}

// Climbs the parents to the nearest sheet, so with nested ones the innermost closes. Does nothing
// when no sheet holds the widget.
void BottomSheet::finish(QWidget *inside, const QVariant &result) {
    for (QWidget *p = inside; p; p = p->parentWidget())
        if (auto *s = qobject_cast<BottomSheet *>(p)) {
            s->close(result);
            return;
        }
}

BottomSheet *BottomSheet::of(QWidget *inside) {
    for (QWidget *p = inside; p; p = p->parentWidget())
        if (auto *s = qobject_cast<BottomSheet *>(p)) return s;
    return nullptr;
}

// Children are kept in stacking order, so the search runs from the last. A closed sheet remains a
// child until its deferred deletion and has to be skipped.
BottomSheet *BottomSheet::top(const QWidget *window) {
    if (!window) return nullptr;
    const auto sheets = window->findChildren<BottomSheet *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it)
        if (!(*it)->m_closing) return *it;
    return nullptr;
}

// A sheet that is not dismissible stays open but still gives true.
bool BottomSheet::closeTop(QWidget *window) {
    BottomSheet *s = top(window);
    if (!s) return false;
    if (s->m_opt.dismissible) s->close(std::nullopt);
    return true;
}

// Closes sheets that are not dismissible as well. The loop ends because close() marks each sheet
// and top() then passes over it.
void BottomSheet::closeAll(QWidget *window) {
    while (BottomSheet *s = top(window)) s->close(std::nullopt);
}

QCoro::Task<std::optional<QVariant>> showBottomSheet(QWidget *context, QWidget *content,
                                                     SheetOptions opt) {
    modal::record({QStringLiteral("sheet"), opt.title, QString(), {}});
    if (auto answer = modal::takeAnswer()) {
        // No sheet takes ownership of the content on this path.
        delete content;
        if (answer->isNull()) co_return std::nullopt;
        co_return *answer;
    }
    // Read before the sheet is built, since its constructor moves the focus. The guarded pointer
    // covers an opener destroyed during the wait.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    auto *sheet = new BottomSheet(content, opt, context->window());
    auto *port = new AnswerPort;
    QObject::connect(sheet, &BottomSheet::closed, port, &AnswerPort::answer);
    port->answerNothingWhenGone(sheet);
    std::optional<QVariant> answer = co_await waitForAnswer(port);
    returnFocus(opener, answer.has_value());
    co_return answer;
}
