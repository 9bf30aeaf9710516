#pragma once

#include <QCoroTask>
#include <QFrame>

#include <functional>

class ProgressIndicator;
class QLabel;
class QPushButton;

// A strip above a list kept after its refresh failed: the failure and "Réessayer",
// which (like F5 while the keyboard is in the strip) runs the refresh again. Hidden
// while there is no failure.
class RefreshBanner : public QFrame {
    Q_OBJECT
public:
    using Reload = std::function<QCoro::Task<void>()>;
    explicit RefreshBanner(QWidget *parent = nullptr);

    void setReload(Reload reload) { m_reload = std::move(reload); }
    // The failure's text as the holder gives it; empty hides the strip.
    void setError(const QString &error);
    QString text() const;
    QPushButton *retryButton() const { return m_retry; }

    // Runs the reload unless one started here is running.
    QCoro::Task<void> retry();
    bool isRetrying() const { return m_retrying; }

signals:
    void retryFinished();

private:
    Reload m_reload;
    QLabel *m_text;
    QPushButton *m_retry;
    ProgressIndicator *m_progress;
    bool m_retrying = false;
};
