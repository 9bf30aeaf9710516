/*
 * Runs a picture program from start to exit and writes its files. run prepares the platform, the
 * application and the folder, then starts drawAll from the event loop; drawAll awaits the screens
 * and quits. The folder must be set before anything is saved, and only save adds to the printed
 * count.
 */
#include "render_support.h"

#include "screens/my_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <QCoroTimer>
#include <QTextStream>
#include <QWidget>

#include <chrono>

namespace render {

namespace {
QString g_dir;
int g_count = 0;
} // namespace

void setFolder(const QString &f) { g_dir = f; }
QString folder() { return g_dir; }
int count() { return g_count; }

void save(QWidget &w, const QString &name) {
    const QString path = g_dir + "/" + name + ".png";
    w.grab().save(path);
    ++g_count;
    QTextStream(stdout) << path << "\n";
}

QCoro::Task<void> settle(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

QCoro::Task<void> shoot(uitest::Env &env, const QString &name) {
    for (const QSize size : {QSize(460, 820), QSize(1100, 760), QSize(1280, 800), QSize(1920, 1080)}) {
        env.window().resize(size);
        co_await settle(250);
        save(env.window(), QStringLiteral("%1_%2").arg(name).arg(size.width()));
    }
    // Leaves the window narrow, so a plain save after shoot gives a 460 wide picture.
    env.window().resize(460, 800);
}

void savePdf(const QString &name, const std::optional<QByteArray> &bytes) {
    if (!bytes) return;
    QFile f(folder() + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    if (f.open(QIODevice::WriteOnly)) f.write(*bytes);
}

namespace {

QCoro::Task<void> drawAll(QCoro::Task<void> (*all)()) {
    co_await all();
    QTextStream(stdout) << count() << " pictures\n";
    qApp->quit();
}

} // namespace

int run(int argc, char *argv[], const char *program, QCoro::Task<void> (*all)()) {
    // Must come before the QApplication, which reads the variable when it is constructed.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: " << program << " <folder>\n";
        return 2;
    }
    setFolder(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(folder());
    MyApp::applyTheme();
    // Each picture's window closes before the next opens; the run ends when all are drawn.
    QApplication::setQuitOnLastWindowClosed(false);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, and drawAll itself ends the event loop.
    QTimer::singleShot(0, [all] { drawAll(all); });
    return app.exec();
}

} // namespace render
