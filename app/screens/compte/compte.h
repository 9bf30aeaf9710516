#pragma once

#include <QCoroTask>
#include <QWidget>

class AsyncPage;
class PullToRefresh;
class QScrollArea;

// The signed-in user's own information, agency and company, with the account actions.
class CompteScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { Loading, Error, NoUser, Account };
    explicit CompteScreen(QWidget *parent = nullptr);

    View view() const { return m_view; }
    PullToRefresh *pullToRefresh() const;
    AsyncPage *page() const { return m_page; }

    // The account actions, as the action card runs them.
    QCoro::Task<void> confirmLogout();
    QCoro::Task<void> _deleteAccount();
    QCoro::Task<void> _forceLogout();
    void openChangePassword();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QWidget *buildAccountContent();
    QWidget *buildMessageView(const QString &icon, const QString &text, const QColor &color, bool button,
                              bool outlined);

    AsyncPage *m_page = nullptr;
    View m_view = View::Loading;
};
