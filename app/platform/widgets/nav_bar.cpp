/*
 * Draws a row or column of tabs and keeps one of them current. A click or key on a tab emits
 * clicked, which runs choose; the shortcuts reach choose as well, and it updates the tabs through
 * setCurrentIndex before emitting tabSelected. Each tab paints itself from a progress value
 * between 0 and 1 that its animation moves. setItems rebuilds the tabs and setRail turns the bar,
 * both laying the tabs out through placeTabs.
 */
#include "platform/widgets/nav_bar.h"

#include "platform/widgets/icons.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVariantAnimation>

namespace {
const QColor kGrey(0x75, 0x75, 0x75);
// Blends each channel linearly: t = 0 gives a, t = 1 gives b. The result is opaque, as alpha is
// not carried over.
QColor mix(const QColor &a, const QColor &b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}
} // namespace

NavTab::NavTab(const NavItem &item, QColor accent, QWidget *parent)
    : QWidget(parent), m_item(item), m_accent(accent), m_anim(new QVariantAnimation(this)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(item.label);
    setMinimumHeight(64);
    m_anim->setDuration(200);
    m_anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        update();
    });
}

void NavTab::setSelected(bool selected, bool animate) {
    // Nothing to do only when the state matches and the progress has already reached its end; a
    // tab still animating goes on below.
    if (selected == m_selected && (m_progress == (selected ? 1.0 : 0.0))) return;
    m_selected = selected;
    m_anim->stop();
    if (animate && isVisible()) {
        // Starting from the present progress avoids a jump when the selection turns back halfway,
        // for example from 0.4 to 0.
        m_anim->setStartValue(m_progress);
        m_anim->setEndValue(selected ? 1.0 : 0.0);
        m_anim->start();
    } else {
        // A hidden tab, or one just built, takes its final look at once.
        m_progress = selected ? 1.0 : 0.0;
        update();
    }
}

void NavTab::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int cx = width() / 2;
    const QRectF pill(cx - 30, 6, 60, 30);
    QColor hl = m_accent;
    // The highlight fades in with the progress, up to 12% opacity when fully selected.
    hl.setAlphaF(0.12 * m_progress);
    p.setPen(Qt::NoPen);
    p.setBrush(hl);
    p.drawRoundedRect(pill, 15, 15);
    const QColor c = mix(kGrey, m_accent, m_progress);
    p.setPen(c);
    p.setFont(icons::font(24));
    // The glyph switches at once with the selection, while the colour follows the animation.
    p.drawText(pill, Qt::AlignCenter, icons::glyph(m_selected ? m_item.selectedIcon : m_item.icon));
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(m_progress > 0.5 ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    // The label takes the strip from y = 38 to 58, below the pill that ends at 36 and inside the
    // minimum height of 64.
    p.drawText(QRectF(0, 38, width(), 20), Qt::AlignHCenter | Qt::AlignTop, m_item.label);
    if (hasFocus()) {
        p.setPen(QPen(m_accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 2, -3, -2), 10, 10);
    }
}

void NavTab::mouseReleaseEvent(QMouseEvent *e) {
    // Releasing outside the tab cancels the click.
    if (rect().contains(e->position().toPoint())) emit clicked();
}

void NavTab::keyPressEvent(QKeyEvent *e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit clicked();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (auto *bar = qobject_cast<NavigationBar *>(parentWidget())) {
            const bool forward = e->key() == Qt::Key_Right || e->key() == Qt::Key_Down;
            const int i = bar->indexOf(this) + (forward ? 1 : -1);
            // Past either end tab() returns nullptr, so the focus stays where it is instead of
            // wrapping. Moving the focus does not choose the tab.
            if (NavTab *next = bar->tab(i)) next->setFocus(Qt::TabFocusReason);
        }
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void NavTab::focusInEvent(QFocusEvent *e) {
    QWidget::focusInEvent(e);
    update();
}

void NavTab::focusOutEvent(QFocusEvent *e) {
    QWidget::focusOutEvent(e);
    update();
}

NavigationBar::NavigationBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigationBar"));
    auto *row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row->setContentsMargins(8, 4, 8, 6);
    row->setSpacing(0);
    const auto around = [this](int step) {
        if (m_tabs.isEmpty()) return;
        const int n = int(m_tabs.size());
        // The remainder of a negative number is negative in C++, so n is added before the second
        // remainder. With 4 tabs, one step back from 0 gives -1, then 3.
        choose(((m_current + step) % n + n) % n);
    };
    const auto shortcut = [this](const QKeySequence &keys, auto action) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), [around] { around(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [around] { around(-1); });
    // Qt can report Shift+Tab as Key_Backtab, so both forms are bound.
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [around] { around(-1); });
    // Ctrl+1 chooses index 0 and Ctrl+9 index 8; choose ignores digits beyond the last tab.
    for (int i = 0; i < 9; ++i)
        shortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), [this, i] { choose(i); });
}

// Choosing the current tab again emits nothing. The index is stored before the signal, so
// receivers already read the new currentIndex.
void NavigationBar::choose(int index) {
    if (index < 0 || index >= m_tabs.size() || index == m_current) return;
    setCurrentIndex(index);
    emit tabSelected(index);
}

int NavigationBar::indexOf(NavTab *tab) const { return int(m_tabs.indexOf(tab)); }

void NavigationBar::setItems(const QList<NavItem> &items) {
    // The keyboard on a tab stays on the bar when its tabs are made again.
    const int focused = int(m_tabs.indexOf(qobject_cast<NavTab *>(QApplication::focusWidget())));
    // Deleting a tab also takes it out of the layout and drops the focus if it had it, which is
    // why the focused position is read first.
    for (NavTab *t : m_tabs) delete t;
    m_tabs.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto *t = new NavTab(items[i], accent(), this);
        t->setToolTip(QStringLiteral("%1 (Ctrl+%2)").arg(items[i].label).arg(i + 1));
        m_tabs.append(t);
        connect(t, &NavTab::clicked, this, [this, i] { choose(i); });
    }
    placeTabs();
    // Keeps the current position if it still exists: 4 becomes 2 when three tabs remain, and 0
    // when there are none. No tabSelected is emitted here.
    m_current = qBound(0, m_current, qMax(0, int(m_tabs.size()) - 1));
    for (int i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setSelected(i == m_current, false);
    if (focused >= 0 && !m_tabs.isEmpty()) {
        NavTab *t = m_tabs[qMin(focused, int(m_tabs.size()) - 1)];
        t->show(); // a hidden widget cannot take the keyboard
        t->setFocus(Qt::OtherFocusReason);
    }
}

void NavigationBar::setRail(bool rail) {
    if (rail == m_rail) return;
    m_rail = rail;
    placeTabs();
    update();
}

// Empties the layout and fills it again for the present direction. The cast relies on the
// constructor having installed a QBoxLayout.
void NavigationBar::placeTabs() {
    auto *box = static_cast<QBoxLayout *>(layout());
    while (QLayoutItem *item = box->takeAt(0)) delete item; // the tabs stay, children of the bar
    box->setDirection(m_rail ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (m_rail) {
        box->setContentsMargins(8, 12, 8, 12);
        box->setSpacing(4);
        // This pins both the minimum and maximum width, so the other branch has to release both
        // before the bar can stretch along the bottom.
        setFixedWidth(railWidth);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        box->setContentsMargins(8, 4, 8, 6);
        box->setSpacing(0);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Along the bottom an equal stretch shares the width; in the rail the tabs take no stretch and
    // the spacer after them pushes them to the top.
    for (NavTab *t : m_tabs) box->addWidget(t, m_rail ? 0 : 1);
    if (m_rail) box->addStretch(1);
}

// Moves the selection without emitting tabSelected, so code can follow a page change without
// setting off another one.
void NavigationBar::setCurrentIndex(int index) {
    m_current = index;
    for (int i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setSelected(i == index);
}

void NavigationBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // A thin top border with a soft shadow under it.
    p.fillRect(rect(), Qt::white);
    if (m_rail) {
        // The rail's border is on its right, against the screens.
        p.fillRect(width() - 1, 0, 1, height(), QColor(0xE0, 0xE0, 0xE0));
        return;
    }
    p.fillRect(0, 0, width(), 1, QColor(0xE0, 0xE0, 0xE0));
    // The alpha falls from 10 to 6 to 2 over rows 1 to 3, just inside the border.
    for (int i = 1; i < 4; ++i) p.fillRect(0, i, width(), 1, QColor(0, 0, 0, 14 - 4 * i));
}
