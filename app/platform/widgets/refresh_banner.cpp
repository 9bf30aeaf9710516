/*
 * Shows that a list's refresh failed and lets the user run it again with the button or F5.
 * setError shows or hides the strip, and both ways of retrying end in retry(), a coroutine that
 * awaits the function given to setReload. It neither hides the strip nor changes the text: that is
 * left to the next setError.
 */
#include "platform/widgets/refresh_banner.h"

#include "platform/widgets/buttons.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

RefreshBanner::RefreshBanner(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("refreshBanner"));
    // The look of the error cards: a pale red fill, dark red text.
    setStyleSheet(
        QStringLiteral(
            "#refreshBanner { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(palette::errorBg.name(), QColor(0xFFCDD2u).name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(10);
    auto *icon = icons::label(QStringLiteral("error_outline"), 22, palette::errorText);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("refreshError"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; background: transparent;")
                              .arg(palette::errorText.name())
                              .arg(theme::type::body));
    row->addWidget(m_text, 1);
    m_progress = new ProgressIndicator(18, palette::errorText);
    m_progress->hide();
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_retry = buttons::outlined(QStringLiteral("Réessayer"), QStringLiteral("refresh"),
                                palette::errorText);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setMinimumHeight(36);
    // A QCoro task starts at once and runs on when the returned object is dropped, so nothing has
    // to keep it.
    connect(m_retry, &QPushButton::clicked, this, [this] { retry(); });
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] { retry(); });
    hide();
}

void RefreshBanner::setError(const QString &error) {
    if (error.isEmpty()) {
        hide();
        return;
    }
    m_text->setText(QStringLiteral("Actualisation impossible : ") + error);
    show();
}

QString RefreshBanner::text() const {
    // Asks isHidden() rather than isVisible(), so the text can also be read while the window
    // around the strip is not shown.
    return isHidden() ? QString() : m_text->text();
}

QCoro::Task<void> RefreshBanner::retry() {
    if (m_retrying || !m_reload) co_return;
    m_retrying = true;
    m_progress->show();
    // The strip may be destroyed while the reload is awaited; after that no member may be touched.
    QPointer<RefreshBanner> self(this);
    co_await m_reload();
    if (!self) co_return;
    // Cleared before the signal, so a receiver may start another retry at once.
    m_retrying = false;
    m_progress->hide();
    emit retryFinished();
}
