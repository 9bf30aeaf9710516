#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class AsyncPage;
class NavigationBar;
class TabHost;

// The home of a signed-in clerk: the tab screens chosen by the user's rights and a
// bottom navigation bar; or progress, an error, or the expired-session view.
class MasterScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { Loading, Error, Expired, Tabs };
    enum class TabSet { None, Colis, Ticket, Tous };

    explicit MasterScreen(QWidget *parent = nullptr);

    View view() const { return m_view; }
    TabSet tabSet() const { return m_set; }
    int currentIndex() const { return m_index; }
    QStringList tabLabels() const;
    NavigationBar *navigationBar() const { return m_nav; }
    QWidget *body() const;
    AsyncPage *page() const { return m_page; }

    void selectTab(int index);
    // Ctrl+F: the search field of the tab on show, when it has one.
    bool focusSearch();
    // Ctrl+N: the tab of the counter form (parcel registration or ticket sale), focused;
    // false when the set has none.
    bool openForm();
    // F1: the sheet listing the keyboard shortcuts.
    QCoro::Task<void> showShortcuts();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void updateNavigation();
    QCoro::Task<void> _reconnect();
    QWidget *buildExpiredView();

    NavigationBar *m_nav;
    AsyncPage *m_page = nullptr;
    QPointer<TabHost> m_host;
    View m_view = View::Loading;
    TabSet m_set = TabSet::None;
    bool m_arrivages = false; // the set carries the arrivals tab
    int m_index = 0;
};
