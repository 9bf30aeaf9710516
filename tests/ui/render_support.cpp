#include "render_support.h"

#include <QFile>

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
    env.window().resize(460, 800);
}

void savePdf(const QString &name, const std::optional<QByteArray> &bytes) {
    if (!bytes) return;
    QFile f(folder() + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    if (f.open(QIODevice::WriteOnly)) f.write(*bytes);
}

} // namespace render
