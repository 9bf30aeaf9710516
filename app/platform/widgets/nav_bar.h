#pragma once

#include "platform/widgets/theme.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QVariantAnimation;

struct NavItem {
    QString icon;         // Material icon name when not selected (outlined)
    QString selectedIcon; // when selected (filled)
    QString label;
};

class NavTab : public QWidget {
    Q_OBJECT
public:
    NavTab(const NavItem &item, QColor accent, QWidget *parent = nullptr);
    void setSelected(bool selected, bool animate = true);
    bool isSelected() const { return m_selected; }
    const NavItem &item() const { return m_item; }
    QSize sizeHint() const override { return {80, 64}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    // Enter and Space choose the tab; Left and Right move along the bar.
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    NavItem m_item;
    QColor m_accent;
    bool m_selected = false;
    qreal m_progress = 0; // 0 unselected, 1 selected
    QVariantAnimation *m_anim;
};

// The bottom navigation bar: tabs sharing the width, icon above label; or, on wide
// windows, a rail down the left edge with the same tabs from the top. Its tabs take
// the keyboard focus in turn, and Ctrl+1… choose them from anywhere in the window
// (Ctrl+Tab and Ctrl+Shift+Tab go round).
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget *parent = nullptr);
    void setItems(const QList<NavItem> &items);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    int count() const { return int(m_tabs.size()); }
    NavTab *tab(int index) const { return m_tabs.value(index); }
    int indexOf(NavTab *tab) const;
    static QColor accent() { return palette::blue; }
    // The tab chosen as a tap would choose it (nothing when it is the selected one).
    void choose(int index);
    // Down the left edge rather than along the bottom.
    void setRail(bool rail);
    bool isRail() const { return m_rail; }
    static constexpr int railWidth = 96;

signals:
    // A tap on a tab other than the selected one.
    void tabSelected(int index);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void placeTabs();
    QList<NavTab *> m_tabs;
    int m_current = 0;
    bool m_rail = false;
};
