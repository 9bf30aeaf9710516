#include "screens/my_app.h"
#include "platform/widgets/theme.h"

#include "platform/widgets/icons.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/widgets/scanner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/login.h"
#include "screens/scan_open.h"
#include "screens/splash_screen.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QTranslator>
#include <QVBoxLayout>

namespace {
const QString kGeometryKey = QStringLiteral("window");
} // namespace

MyApp::MyApp(SplashTimings timings, QWidget *parent) : QWidget(parent), m_stack(new ScreenStack) {
    setObjectName(QStringLiteral("MyApp"));
    setWindowTitle(QStringLiteral("Ovra : Colis - Voyage"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_stack);
    resize(460, 820);
    if (const auto saved = preferences::getSetting(kGeometryKey))
        restoreGeometry(QByteArray::fromBase64(saved->toLatin1()));
    m_stack->push(new SplashScreen(timings));
    // A scanner anywhere in the window opens the record once a clerk is signed in.
    auto *scanner = new ScanListener(settings::scanGapMs(), this);
    qApp->installEventFilter(scanner);
    connect(scanner, &ScanListener::scanned, this, [this](const QString &code) {
        const auto &user = userProvider().value();
        if (!isActiveWindow() || !user.hasData() || !*user.value()) return;
        if (qobject_cast<LoginScreen *>(m_stack->top()) || qobject_cast<SplashScreen *>(m_stack->top())) return;
        openScanned(m_stack, code);
    });
}

void MyApp::closeEvent(QCloseEvent *event) {
    preferences::setSetting(kGeometryKey, QString::fromLatin1(saveGeometry().toBase64()));
    QWidget::closeEvent(event);
}

void MyApp::applyTheme() {
    icons::loadFont();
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
    if (t->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(t);
    else
        delete t;
}
