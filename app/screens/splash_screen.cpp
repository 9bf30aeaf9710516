/*
 * Shows a pulsing logo while the network is examined, then replaces itself with the login or main
 * screen. The constructor starts _checkAndProceed(), which runs the detection alongside a minimum
 * display time. The detection passes its finding on through setStatus(), which stores it in
 * m_status, rebuilds the banner and notifies listeners; _checkAndProceed() then reads m_status to
 * choose between staying, waiting longer and leaving. The banner's buttons can retry or leave
 * earlier, so _navigateNext() has a flag that lets it act once.
 */
#include "screens/splash_screen.h"

#include "platform/platform_services.h"
#include "platform/settings.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/card.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/waits.h"
#include "screens/constants.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "services/base_service.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

const QColor kOrange = QColor::fromRgba(0xFFFF9500);

// The logo, drawn at a scale the pulse animation sets.
class LogoView : public QWidget {
public:
    // The scale belongs to the caller and is read at each paint. The pointer must stay valid as
    // long as the view can be painted, and a change shows only after update() is called.
    explicit LogoView(const qreal *scale, QWidget *parent = nullptr)
        : QWidget(parent), m_scale(scale), m_logo(appLogo(kSize)) {
        setObjectName(QStringLiteral("splashLogo"));
        // The margin of 40 leaves room for the pulse: at its largest, 1.1, the logo is 180 * 1.1 =
        // 198 wide, within the minimum of 220.
        setMinimumSize(kSize + 40, kSize + 40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The scaled square is centred in the widget: 220 wide at scale 1.1 gives a left edge of
        // (220 - 198) / 2 = 11.
        const qreal s = kSize * *m_scale;
        p.drawPixmap(QRectF((width() - s) / 2, (height() - s) / 2, s, s), m_logo, QRectF(m_logo.rect()));
    }

private:
    static constexpr int kSize = 180;
    const qreal *m_scale;
    QPixmap m_logo;
};

struct BannerButton {
    QString label;
    std::function<void()> action;
};

// What the status banner shows.
struct StatusBanner {
    QString icon;
    QColor color;
    QString title;
    QString text;
    bool progress = false;
    std::optional<BannerButton> primary;
    std::optional<BannerButton> secondary; // only with a primary one
};

// The card is returned without a parent, and the layout it is added to takes it over. The
// secondary button is built inside the primary's row, so one given without a primary is not shown.
QWidget *buildBanner(const StatusBanner &b) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("statusBanner"));
    // The border colour is partly transparent, hence HexArgb: the default form of name() would
    // drop the alpha. The "#statusBanner" selector keeps the border off the labels inside the
    // card.
    card->setStyleSheet(QStringLiteral("#statusBanner { background: white; border: 1.5px solid %1;"
                                       " border-radius: 16px; }")
                            .arg(QColor(b.color.red(), b.color.green(), b.color.blue(), 90).name(QColor::HexArgb)));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(b.color.red(), b.color.green(), b.color.blue(), 50));
    card->setGraphicsEffect(shadow);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *icon = icons::label(b.icon, 28, b.color);
    icon->setObjectName(QStringLiteral("bannerIcon"));
    icon->setProperty("glyphName", b.icon);
    head->addWidget(icon);
    auto *title = makeTitleLabel(b.title, 16, 700);
    title->setObjectName(QStringLiteral("bannerTitle"));
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(b.color.name()));
    head->addWidget(title);
    if (b.progress) head->addWidget(new ProgressIndicator(18, b.color));
    head->addStretch();
    col->addLayout(head);
    auto *text = new QLabel(b.text);
    text->setObjectName(QStringLiteral("bannerText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #616161; font-size: 14px; background: transparent;"));
    col->addWidget(text);
    if (b.primary) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        if (b.secondary) {
            auto *sec = buttons::outlined(b.secondary->label, QString(), palette::grey600);
            sec->setObjectName(QStringLiteral("bannerSecondary"));
            // With the card as context object, the connection ends with the card, and the action
            // cannot be called from a banner already destroyed.
            QObject::connect(sec, &QPushButton::clicked, card, b.secondary->action);
            row->addWidget(sec, 1);
        }
        auto *pri = buttons::filled(b.primary->label, QString(), b.color);
        pri->setObjectName(QStringLiteral("bannerPrimary"));
        QObject::connect(pri, &QPushButton::clicked, card, b.primary->action);
        row->addWidget(pri, 1);
        col->addLayout(row);
    }
    return card;
}

// Settles once: with the lookup's answer or with the time-out, whichever comes first.
class ProbeRace : public QObject {
    Q_OBJECT
public:
    // The three values are read after the race is settled, so whoever settles it must write
    // timedOut or result first.
    bool done = false;
    bool timedOut = false;
    HostLookup result;
    // There is no test for a second call here: both callers look at done before calling. It is set
    // before the signal because the waiting coroutine may resume from within the emit.
    void settle() {
        done = true;
        emit settled();
    }
signals:
    void settled();
};

// The coroutine holds its own share of the race, so an answer that comes long after the time-out
// still finds a live object. An exception becomes Failure::Other and thus reaches the waiting side
// as a result; left to escape, it would leave that side to the time-out.
QCoro::Task<void> runLookup(std::shared_ptr<ProbeRace> race, HostResolver *resolver, QString host) {
    HostLookup r;
    try {
        r = co_await resolver->lookup(host);
    } catch (const std::exception &e) {
        r.failure = HostLookup::Failure::Other;
        r.errorText = QString::fromUtf8(e.what());
    }
    // The time-out came first and its outcome has been used; the late answer is dropped.
    if (race->done) co_return;
    race->result = r;
    race->settle();
}

} // namespace

// The order matters at the end: the logo and the banner layout must exist before rebuildBanner(),
// and _checkAndProceed() comes last because a QCoro task starts running at once and may change the
// banner before its first real wait.
SplashScreen::SplashScreen(SplashTimings timings, QWidget *parent)
    : QWidget(parent), m_timings(timings), m_bannerHost(new QWidget), m_pulse(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("SplashScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#SplashScreen { background: %1; }").arg(palette::grey100.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addSpacing(56); // the empty top bar, same colour as the page
    m_logo = new LogoView(&m_scale);
    col->addWidget(m_logo, 1);
    m_bannerLayout = new QVBoxLayout(m_bannerHost);
    m_bannerLayout->setContentsMargins(24, 0, 24, 40);
    col->addWidget(m_bannerHost);

    // One run goes from 0.9 to 1.1 in two seconds and the next one comes back, so a full beat
    // takes four seconds.
    m_pulse->setStartValue(0.9);
    m_pulse->setEndValue(1.1);
    m_pulse->setDuration(2000);
    m_pulse->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toReal();
        m_logo->update();
    });
    connect(m_pulse, &QVariantAnimation::finished, this, [this] {
        // Each run that reaches its end starts the opposite one. stop() does not emit finished(),
        // which is how the destructor and _navigateNext() end the loop.
        m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward
                                  ? QAbstractAnimation::Backward
                                  : QAbstractAnimation::Forward);
        m_pulse->start();
    });
    m_pulse->start();
    rebuildBanner();
    _checkAndProceed();
}

SplashScreen::~SplashScreen() { m_pulse->stop(); }

void SplashScreen::setStatus(NetworkStatus s) {
    // The state and the banner are updated before the signal, so a listener finds both in
    // agreement with the status it receives.
    m_status = s;
    rebuildBanner();
    emit statusChanged(s);
}

void SplashScreen::_retry() {
    setStatus(NetworkStatus::checking);
    _checkAndProceed();
}

void SplashScreen::rebuildBanner() {
    // takeAt() hands the layout item to the caller, and deleting the item does not delete its
    // widget: the two are disposed of separately.
    while (QLayoutItem *item = m_bannerLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deleted later: the banner's own button may be what asked for the change.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // This state has a plain row instead of a card. The early return is why the same case in the
    // switch below has nothing to do.
    if (m_status == NetworkStatus::checking) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("checkingRow"));
        auto *h = new QHBoxLayout(row);
        h->addStretch();
        h->addWidget(new ProgressIndicator(18, palette::grey600));
        auto *t = new QLabel(QStringLiteral("Vérification du réseau…"));
        t->setObjectName(QStringLiteral("bannerText"));
        t->setStyleSheet(QStringLiteral("color: #757575; font-size: 14px;"));
        h->addWidget(t);
        h->addStretch();
        m_bannerLayout->addWidget(row);
        return;
    }
    StatusBanner b;
    // A progress indicator is shown for the states where the app can already go on, Wi-Fi and
    // mobile data. The other two offer a new check instead.
    switch (m_status) {
    case NetworkStatus::wifi:
        b = {QStringLiteral("wifi"), palette::green, QStringLiteral("Connexion WiFi active"),
             QStringLiteral("Chargement en cours…"), true, std::nullopt, std::nullopt};
        break;
    case NetworkStatus::cellular:
        b = {QStringLiteral("signal_cellular_alt"), kOrange, QStringLiteral("Connexion mobile détectée"),
             QStringLiteral("Pour de meilleures performances, connectez-vous à un WiFi."), true,
             BannerButton{QStringLiteral("Continuer quand même"), [this] { _navigateNext(); }}, std::nullopt};
        break;
    case NetworkStatus::publicWifi:
        b = {QStringLiteral("wifi_lock"), kOrange, QStringLiteral("WiFi restreint ou portail captif"),
             QStringLiteral("Ce réseau bloque probablement l'application.\nOuvrez un navigateur pour "
                            "accepter les conditions du réseau, ou changez de WiFi."),
             false, BannerButton{QStringLiteral("Réessayer"), [this] { _retry(); }},
             BannerButton{QStringLiteral("Ignorer et continuer"), [this] { _navigateNext(); }}};
        break;
    case NetworkStatus::none:
        b = {QStringLiteral("wifi_off"), palette::red, QStringLiteral("Aucune connexion réseau"),
             QStringLiteral("Activez le WiFi ou les données mobiles pour utiliser l'application."), false,
             BannerButton{QStringLiteral("Vérifier à nouveau"), [this] { _retry(); }}, std::nullopt};
        break;
    case NetworkStatus::checking:
        break;
    }
    m_bannerLayout->addWidget(buildBanner(b));
}

// With the default timings, Wi-Fi leaves after two seconds if the probe has answered by then. If
// the probe runs into its limit, the restricted banner appears at about 4 s and the screen leaves
// 3 s later, at about 7 s.
QCoro::Task<void> SplashScreen::_checkAndProceed() {
    QPointer<SplashScreen> self(this);
    const SplashTimings t = m_timings;
    // Detection and the minimum display run together; go on when both are over.
    QCoro::Task<void> detection = _detectNetwork();
    if (!co_await sleepWhileAlive(this, std::chrono::milliseconds(t.minimumMs))) co_return;
    // The task has been running since it was created; this waits for what is left of it. When it
    // is over, m_status holds the finding, unless the screen has gone.
    co_await detection;
    if (!ScreenStack::isMounted(self)) co_return;
    switch (m_status) {
    // Without a network the screen stays; the banner's button starts a new round through _retry().
    case NetworkStatus::none:
    case NetworkStatus::checking:
        co_return;
    case NetworkStatus::cellular:
    case NetworkStatus::publicWifi:
        if (!co_await sleepWhileAlive(this, std::chrono::milliseconds(t.extraMs))) co_return;
        if (!ScreenStack::isMounted(self)) co_return;
        _navigateNext();
        co_return;
    case NetworkStatus::wifi:
        _navigateNext();
        co_return;
    }
}

QCoro::Task<void> SplashScreen::_detectNetwork() {
    QPointer<SplashScreen> self(this);
    NetworkStatus result = NetworkStatus::wifi;
    try {
        const QList<ConnectionKind> kinds = co_await platformServices().connectivity().checkConnectivity();
        if (!self) co_return;
        const bool wifi = kinds.contains(ConnectionKind::Wifi);
        // The order of the tests decides mixed cases: None wins over everything, and mobile data
        // without Wi-Fi counts as cellular even beside Ethernet, with no probe. Mobile together
        // with Wi-Fi is probed as Wi-Fi. A kind not named here keeps the initial value, wifi.
        if (kinds.isEmpty() || kinds.contains(ConnectionKind::None)) {
            result = NetworkStatus::none;
        } else if (kinds.contains(ConnectionKind::Mobile) && !wifi) {
            result = NetworkStatus::cellular;
        } else if (wifi || kinds.contains(ConnectionKind::Ethernet)) {
            const bool reachable = co_await _hasRealInternetAccess();
            if (!self) co_return;
            result = reachable ? NetworkStatus::wifi : NetworkStatus::publicWifi;
        }
    } catch (const std::exception &) {
        // A service that cannot answer must not keep the clerk out.
        result = NetworkStatus::wifi;
    }
    // Tested again after the try block, because an exception can also arrive after the screen was
    // destroyed.
    if (!self) co_return;
    setStatus(result);
}

QCoro::Task<bool> SplashScreen::_hasRealInternetAccess() {
    auto race = std::make_shared<ProbeRace>();
    const int timeout = m_timings.probeTimeoutMs;
    runLookup(race, &platformServices().resolver(), settings::probeHost());
    // The lookup may have settled before returning. Its signal would then be already past, and
    // waiting for it would never end.
    if (!race->done) {
        // The race is the timer's context object, so the timer is dropped if the race goes first.
        // The lambda holds a plain pointer in order not to keep the race alive until the time-out.
        QTimer::singleShot(timeout, race.get(), [r = race.get()] {
            if (r->done) return;
            r->timedOut = true;
            r->settle();
        });
        co_await qCoro(race.get(), &ProbeRace::settled);
    }
    if (race->timedOut) co_return false;
    switch (race->result.failure) {
    case HostLookup::Failure::Network:
        co_return false;
    case HostLookup::Failure::Other:
        // Caught in _detectNetwork(), which then reports wifi: a resolver that fails for another
        // reason is not taken for a restricted network.
        throw std::runtime_error(race->result.errorText.toStdString());
    case HostLookup::Failure::None:
        break;
    }
    co_return !race->result.addresses.isEmpty() && !race->result.addresses.first().toString().isEmpty();
}

void SplashScreen::_navigateNext() {
    const QString token = getToken();
    // A button and the automatic departure can both get here; the first one sets the flag and the
    // other does nothing.
    if (m_navigated || !ScreenStack::isMounted(this)) return;
    m_navigated = true;
    m_pulse->stop();
    ScreenStack *stack = ScreenStack::of(this);
    if (token.isEmpty())
        stack->replaceAll(new LoginScreen);
    else
        stack->replaceAll(new MasterScreen);
}

#include "splash_screen.moc"
