#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class ProgressIndicator;

// Pull to refresh around a scrolling view: dragging (or wheeling) down past the top of
// the view, or F5, runs the refresh; the indicator stays until it finishes.
class PullToRefresh : public QWidget {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<void>()>;
    PullToRefresh(QAbstractScrollArea *view, Refresh refresh, QWidget *parent = nullptr);

    // Runs the refresh unless one is running.
    QCoro::Task<void> refresh();
    bool isRefreshing() const { return m_refreshing; }
    QAbstractScrollArea *view() const { return m_view; }

signals:
    void refreshFinished();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void resizeEvent(QResizeEvent *) override;

private:
    bool atTop() const;
    void showPull(int distance);
    QAbstractScrollArea *m_view;
    Refresh m_refresh;
    ProgressIndicator *m_indicator;
    bool m_refreshing = false;
    int m_pressY = -1;
    int m_wheel = 0;
};
