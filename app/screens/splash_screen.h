#pragma once

#include <QCoroTask>
#include <QWidget>

class QVBoxLayout;
class QVariantAnimation;

// How long the splash screen waits; tests shorten them.
struct SplashTimings {
    int minimumMs = 2000;      // the logo is shown at least this long
    int extraMs = 3000;        // more on mobile data or a restricted Wi-Fi
    int probeTimeoutMs = 4000; // limit of the internet probe
};

// The first screen: checks the network, tells the clerk about it, then goes on to the
// main screen when a token is stored, else to the login screen.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    enum class NetworkStatus { checking, wifi, cellular, publicWifi, none };

    explicit SplashScreen(SplashTimings timings = {}, QWidget *parent = nullptr);
    ~SplashScreen() override;

    NetworkStatus status() const { return m_status; }
    qreal logoScale() const { return m_scale; }

signals:
    void statusChanged(SplashScreen::NetworkStatus status);

private:
    QCoro::Task<void> _checkAndProceed();
    QCoro::Task<void> _detectNetwork();
    QCoro::Task<bool> _hasRealInternetAccess();
    void _navigateNext();
    void _retry();
    void setStatus(NetworkStatus s);
    void rebuildBanner();

    SplashTimings m_timings;
    NetworkStatus m_status = NetworkStatus::checking;
    QWidget *m_logo;
    QWidget *m_bannerHost;
    QVBoxLayout *m_bannerLayout;
    QVariantAnimation *m_pulse;
    qreal m_scale = 1.0;
    bool m_navigated = false;
};
