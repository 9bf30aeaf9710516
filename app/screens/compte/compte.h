#pragma once

#include <QCoroTask>
#include <QWidget>

class PullToRefresh;
class QScrollArea;
class QVBoxLayout;

// The signed-in user's own information, agency and company, with the account actions.
class CompteScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { Loading, Error, NoUser, Account };
    explicit CompteScreen(QWidget *parent = nullptr);

    View view() const { return m_view; }
    PullToRefresh *pullToRefresh() const { return m_refresh; }

    // The account actions, as the action card runs them.
    QCoro::Task<void> confirmLogout();
    QCoro::Task<void> _deleteAccount();
    QCoro::Task<void> _forceLogout();
    void openChangePassword();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget *buildAccountPage();
    QWidget *buildAccountContent();
    QWidget *buildMessageView(const QString &icon, const QString &text, const QColor &color, bool button,
                              bool outlined);

    QVBoxLayout *m_layout;
    QWidget *m_page = nullptr;
    PullToRefresh *m_refresh = nullptr;
    QScrollArea *m_scroll = nullptr;
    View m_view = View::Loading;
    bool m_queued = false;
    bool m_built = false;
};
