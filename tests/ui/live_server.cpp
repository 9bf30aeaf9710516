#include "live_server.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace uitest {

namespace {
const QString kBinary = QStringLiteral(OVRA_SERVER_BINARY);
}

LiveServer::LiveServer() = default;

LiveServer::~LiveServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool LiveServer::admin(const QStringList &args, const QByteArray &input) {
    QProcess p;
    QStringList full = args;
    full.insert(1, QStringLiteral("--db"));
    full.insert(2, databasePath());
    p.start(kBinary, full);
    if (!p.waitForStarted(10000)) return false;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return false;
    m_output += QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool LiveServer::serve(bool demo) {
    QStringList args{QStringLiteral("serve"), QStringLiteral("--db"), databasePath(), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0")};
    if (demo) args << QStringLiteral("--demo");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(kBinary, args);
    if (!m_process.waitForStarted(10000)) return false;
    // Port 0: the server prints the port it took.
    static const QRegularExpression re(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        m_output += QString::fromUtf8(m_process.readAll());
        const auto m = re.match(m_output);
        if (m.hasMatch()) {
            m_base = m.captured(1);
            return true;
        }
    }
    return false;
}

} // namespace uitest
