/*
 * Lays out a page's bar as one row: back arrow or blank space, title, then the actions in the
 * order they are added. The style's colours go into a style sheet and the arrow's icon once, at
 * construction. Buttons are made without a parent, and adding them to the row gives them to the
 * bar.
 */
#include "platform/widgets/app_bar.h"

#include "platform/widgets/icons.h"
#include "platform/widgets/screen_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

AppBar::AppBar(const QString &title, bool backArrow, Style style, QWidget *parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)), m_title(new QLabel(title)) {
    setObjectName(QStringLiteral("appBar"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    // The rules select by the object name set above. HexArgb keeps the alpha of a translucent
    // background, and a 22 px radius makes a circle of a 44 px button.
    setStyleSheet(QStringLiteral("#appBar { background: %1; }"
                                 " #appBar QToolButton { border: none; border-radius: 22px; background: transparent; }"
                                 " #appBar QToolButton:hover { background: rgba(0, 0, 0, 0.06); }")
                      .arg(style.background.name(QColor::HexArgb)));
    setFixedHeight(style.height);
    m_row->setContentsMargins(4, 0, 8, 0);
    m_row->setSpacing(4);
    if (backArrow) {
        m_back = new QToolButton;
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setIcon(icons::icon(QStringLiteral("arrow_back"), style.foreground, 24));
        m_back->setIconSize(QSize(24, 24));
        m_back->setAutoRaise(true);
        m_back->setFocusPolicy(Qt::NoFocus);
        m_back->setFixedSize(44, 44);
        m_back->setCursor(Qt::PointingHandCursor);
        connect(m_back, &QToolButton::clicked, this, [this] {
            // The stack is looked up at each click, since the bar may not be in one yet when it is
            // built. Outside a stack the click does nothing.
            if (ScreenStack *s = ScreenStack::of(this)) s->pop();
        });
        m_row->addWidget(m_back);
    } else {
        m_row->addSpacing(12);
    }
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    QFont f = m_title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    m_title->setFont(f);
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(style.foreground.name()));
    if (style.centerTitle) m_title->setAlignment(Qt::AlignCenter);
    // The title takes all the spare width, which pushes later actions to the right end.
    m_row->addWidget(m_title, 1);
}

// The caller connects the returned button's signal; the bar keeps ownership.
QToolButton *AppBar::addAction(const QString &icon, const QColor &color, const QString &tooltip) {
    auto *b = new QToolButton;
    b->setIcon(icons::icon(icon, color, 24));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(44, 44);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    m_row->addWidget(b);
    return b;
}
