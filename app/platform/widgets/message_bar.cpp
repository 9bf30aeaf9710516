/*
 * Shows a short message as a rounded bar laid over the bottom of a window, as a child widget
 * outside any layout. showSnackBar dismisses the bar that current finds, then creates the next
 * one, whose constructor builds the contents, positions it with place and shows it. The close
 * button, the timer and an upward drag lead to dismiss. A "dismissed" property marks bars that are
 * hidden but not yet deleted, so current can skip them.
 */
#include "platform/widgets/message_bar.h"

#include "platform/widgets/icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

MessageBar::MessageBar(const SnackBar &params, QWidget *window) : QWidget(window), m_params(params) {
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground, false);
    // Lifts the bar off pages of its own colour (white bars on white pages).
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    auto *col = new QVBoxLayout;
    col->setSpacing(4);
    if (!params.title.isEmpty()) {
        auto *t = new QLabel(params.title);
        t->setObjectName(QStringLiteral("messageBarTitle"));
        t->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 15px;")
                             .arg(params.titleColor.name(QColor::HexArgb)));
        col->addWidget(t);
    }
    auto *m = new QLabel(params.message);
    m->setObjectName(QStringLiteral("messageBarText"));
    m->setWordWrap(true);
    m->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(params.textColor.name(QColor::HexArgb)));
    col->addWidget(m);
    row->addLayout(col, 1);
    if (params.closeButton) {
        auto *close = new QToolButton;
        close->setObjectName(QStringLiteral("messageBarClose"));
        close->setIcon(icons::icon(QStringLiteral("close"), params.closeColor, 22));
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        connect(close, &QToolButton::clicked, this, &MessageBar::dismiss);
        row->addWidget(close, 0, Qt::AlignTop);
    }
    // A bar with nothing to press lets clicks through to what it covers (a tab, a button).
    if (!params.closeButton && !params.dismissUpward) setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout manages the bar, so it watches the window's resize events to keep its place.
    window->installEventFilter(this);
    // With the bar as context object, the timer does nothing if the bar has already been
    // destroyed.
    if (params.durationMs > 0) QTimer::singleShot(params.durationMs, this, &MessageBar::dismiss);
    place();
    show();
    raise();
}

MessageBar *MessageBar::current(const QWidget *context) {
    if (!context) return nullptr;
    const QList<MessageBar *> bars =
        context->window()->findChildren<MessageBar *>(QString(), Qt::FindDirectChildrenOnly);
    // Searched from the end of the child list, where the latest added or raised bar stands.
    for (auto it = bars.rbegin(); it != bars.rend(); ++it)
        if (!(*it)->property("dismissed").toBool()) return *it;
    return nullptr;
}

// Several triggers can arrive for one bar, such as the timer after a click on close, so repeats
// return early. Deletion waits for the event loop because the call may come from the bar's own
// button or mouse handler.
void MessageBar::dismiss() {
    if (property("dismissed").toBool()) return;
    setProperty("dismissed", true);
    hide();
    deleteLater();
}

void MessageBar::place() {
    QWidget *w = parentWidget();
    if (!w) return;
    const QMargins &mg = m_params.margins;
    const int width = qMax(100, w->width() - mg.left() - mg.right());
    // The wrapped message grows taller as the bar gets narrower, so the height is asked for the
    // final width.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                     : layout()->sizeHint().height();
    // In a window 800 high, with a bottom margin of 10 and a bar 50 high, y is 740. When the bar
    // is too tall for the window, the top margin wins and the bar starts there.
    int y = w->height() - mg.bottom() - height;
    if (y < mg.top()) y = mg.top();
    setGeometry(mg.left(), y, width, height);
}

bool MessageBar::eventFilter(QObject *o, QEvent *e) {
    if (o == parentWidget() && e->type() == QEvent::Resize) place();
    // Returning false lets the window handle its own resize as usual.
    return false;
}

void MessageBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_params.radius, m_params.radius);
    p.fillPath(path, m_params.background);
}

void MessageBar::mousePressEvent(QMouseEvent *e) { m_pressY = int(e->position().y()); }

void MessageBar::mouseMoveEvent(QMouseEvent *e) {
    // Up means a smaller y: a press at 60 closes the bar once the pointer is above 40. The -1
    // start value means no press has been seen.
    if (m_params.dismissUpward && m_pressY >= 0 && m_pressY - e->position().y() > 20) dismiss();
}

MessageBar *showSnackBar(const QWidget *context, const SnackBar &bar) {
    QWidget *window = context->window();
    if (MessageBar *old = MessageBar::current(window)) old->dismiss();
    return new MessageBar(bar, window);
}
