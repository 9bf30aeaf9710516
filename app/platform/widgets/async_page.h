#pragma once

#include "platform/widgets/theme.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class PullToRefresh;
class QScrollArea;
class RefreshBanner;
class QVBoxLayout;

// A page fed by one or more observable sources: loading, error or content. A burst of
// changes gives one queued refresh; content of the same key is refreshed in place and
// keeps its scroll position. A hidden page waits until it is shown again. Content whose
// refresh failed stays, under a banner with the failure.
class AsyncPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Loading, Error, Content };
    struct Page {
        Kind kind = Kind::Loading;
        // Content identity: a refresh with the same key keeps the scroll position.
        QString key;
        // The view; required for content, optional for loading and error (defaults below).
        std::function<QWidget *()> build;
        // Default error view: this text, centred and wrapped.
        QString errorText;
        QColor errorColor = palette::text;
        // Default loading view: an indicator of this colour.
        QColor indicator = palette::blue;
        // Content and error views sit in a scroll area (loading never does).
        bool scrolls = true;
        // A centred column of at most this width (0: the whole width).
        int maxWidth = 0;
        // Pull to refresh and F5 run it, on content and error views alike.
        std::function<QCoro::Task<void>()> reload;
        // Content kept after a refresh that failed: this failure in a banner above it,
        // whose "Réessayer" runs reload.
        QString refreshError;
    };
    using Resolve = std::function<Page()>;

    explicit AsyncPage(Resolve resolve, QWidget *parent = nullptr);

    // Every emission of the signal queues a refresh.
    template <class Object, class Signal> void watch(const Object *source, Signal signal) {
        connect(source, signal, this, &AsyncPage::scheduleRefresh);
    }
    void scheduleRefresh();
    void refresh();

    Kind kind() const { return m_kind; }
    QString key() const { return m_key; }
    // The view built last (inside the scroll area when it scrolls).
    QWidget *view() const { return m_view; }
    QScrollArea *scrollArea() const { return m_scroll; }
    PullToRefresh *pullToRefresh() const { return m_pull; }
    // Shown above the content while a refresh of it has failed.
    RefreshBanner *refreshBanner() const { return m_banner; }

signals:
    void refreshed();

protected:
    void showEvent(QShowEvent *e) override;

private:
    QWidget *defaultView(const Page &p) const;
    QWidget *frame(const Page &p, QWidget *view);
    Resolve m_resolve;
    QVBoxLayout *m_layout;
    RefreshBanner *m_banner;
    QWidget *m_page = nullptr;
    QPointer<QWidget> m_view;
    QScrollArea *m_scroll = nullptr;
    PullToRefresh *m_pull = nullptr;
    Kind m_kind = Kind::Loading;
    QString m_key;
    bool m_built = false;
    bool m_queued = false;
    bool m_stale = false;
    bool m_shown = false;
};

// The widget in a centred column of at most maxWidth pixels.
QWidget *readableColumn(QWidget *content, int maxWidth = theme::readableWidth);
