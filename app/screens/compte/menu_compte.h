#pragma once

#include <QCoroTask>
#include <QWidget>

#include <optional>

class AsyncPage;
class QLabel;

// The account tab of the all-services set: who is signed in, a way to the account
// screen, staff and trip entries, and the sign-out.
class MenuCompteScreen : public QWidget {
    Q_OBJECT
public:
    explicit MenuCompteScreen(QWidget *parent = nullptr);

    QCoro::Task<void> _confirmLogout();
    // The company logo once loaded (null while loading or when it failed).
    bool logoLoaded() const { return m_logoLoaded; }

signals:
    void logoFinished();

private:
    QCoro::Task<void> _logoutUser();
    QCoro::Task<void> loadLogo(QString path, QLabel *target);
    QWidget *buildHeader(const QString &fullName, const std::optional<QString> &logo);

    AsyncPage *m_header = nullptr;
    bool m_logoLoaded = false;
};
