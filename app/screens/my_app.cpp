/*
 * Sets up the main window and decides its first screen: the splash when a server address is
 * configured, otherwise a backdrop under a dialog asking for one. Screens follow one another in a
 * single ScreenStack that fills the window, and scanned codes are opened on that same stack.
 * applyTheme and installTranslations act on the application object, so it must exist before they
 * run.
 */
#include "screens/my_app.h"
#include "platform/widgets/theme.h"

#include "platform/widgets/icons.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/widgets/scanner.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/waits.h"
#include "providers/user_provider.h"
#include "screens/constants.h"
#include "screens/login.h"
#include "screens/scan_open.h"
#include "screens/server_address_dialog.h"
#include "screens/splash_screen.h"
#include "services/api_client.h"

#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace {
const QString kGeometryKey = QStringLiteral("window");

// What the window shows while the server address is asked: the splash's page, its logo
// above the dialog.
QWidget *backdrop() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("startBackdrop"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#startBackdrop { background: %1; }").arg(palette::grey100.name()));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 72, 0, 0);
    auto *logo = new QLabel;
    logo->setPixmap(appLogo(160));
    col->addWidget(logo, 0, Qt::AlignHCenter);
    col->addStretch();
    return page;
}
} // namespace

MyApp::MyApp(SplashTimings timings, QWidget *parent) : QWidget(parent), m_stack(new ScreenStack) {
    setObjectName(QStringLiteral("MyApp"));
    setWindowTitle(QStringLiteral("Ovra : Colis - Voyage"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_stack);
    resize(460, 820);
    // A saved geometry overrides the default size set just above. It is binary data, kept in the
    // settings as Base64 text and decoded here.
    if (const auto saved = preferences::getSetting(kGeometryKey))
        restoreGeometry(QByteArray::fromBase64(saved->toLatin1()));
    if (api::baseUrl().isEmpty()) {
        m_stack->push(backdrop());
        // Asked once the window is up, over it.
        QTimer::singleShot(0, this, [this, timings] { askServerAddress(timings); });
    } else {
        m_stack->push(new SplashScreen(timings));
    }
    // A scanner anywhere in the window opens the record once a clerk is signed in.
    auto *scanner = new ScanListener(settings::scanGapMs(), this);
    // Installed on the application, the filter sees key events whichever widget has the focus.
    qApp->installEventFilter(scanner);
    connect(scanner, &ScanListener::scanned, this, [this](const QString &code) {
        const auto &user = userProvider().value();
        // Codes are dropped while the window is not active or nobody is signed in. hasData is
        // tested before value is dereferenced.
        if (!isActiveWindow() || !user.hasData() || !*user.value()) return;
        // Even with a user present, no record is opened over the sign-in or splash screen.
        if (qobject_cast<LoginScreen *>(m_stack->top()) || qobject_cast<SplashScreen *>(m_stack->top())) return;
        openScanned(m_stack, code);
    });
}

QCoro::Task<void> MyApp::askServerAddress(SplashTimings timings) {
    QPointer<MyApp> self(this);
    // The dialog is a child of the window, so both can be destroyed during the wait; the two
    // QPointers tell what is left.
    QPointer<ServerAddressDialog> dialog = new ServerAddressDialog(this);
    const std::optional<int> code = co_await openAndWait(dialog);
    if (dialog) dialog->deleteLater();
    if (!self) co_return;
    // A wait that ends with no code is treated as a refusal, like a result other than Accepted.
    if (code == QDialog::Accepted) {
        m_stack->replaceAll(new SplashScreen(timings));
        co_return;
    }
    // Emitted before close, so listeners hear of the refusal while the window is still there.
    emit startCancelled();
    close();
}

void MyApp::closeEvent(QCloseEvent *event) {
    // Runs on each close that reaches the window, including the one after a refused address.
    preferences::setSetting(kGeometryKey, QString::fromLatin1(saveGeometry().toBase64()));
    QWidget::closeEvent(event);
}

void MyApp::applyTheme() {
    icons::loadFont();
    // Starts from a copy of the present palette, so the roles not listed keep their colours.
    QPalette p = QApplication::palette();
    const QColor blue = palette::blue;
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Highlight, blue);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, blue);
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::WindowText, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::Text, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::ButtonText, QColor(0x21, 0x21, 0x21));
    QApplication::setPalette(p);
    QFont f = QApplication::font();
    f.setPixelSize(14);
    QApplication::setFont(f);
}

void MyApp::installTranslations() {
    // A French application: Qt's own dialogs (print, save as, message boxes) speak
    // French whatever the machine's locale.
    auto *t = new QTranslator(qApp);
    // The search falls back from fr_FR to fr, so a file named for the language alone is enough. If
    // loading fails, the translator is deleted and Qt keeps its built-in texts.
    if (t->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(t);
    else
        delete t;
}
