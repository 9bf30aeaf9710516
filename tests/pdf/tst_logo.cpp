// The receipts the screens hand out fetch the company logo over HTTP from a scripted
// server on 127.0.0.1.
#include "fixtures.h"
#include "pdf_probe.h"
#include "scripted_server.h"

#include "screens/receipts.h"
#include "services/api_client.h"

#include <QtTest>

#include <QCoroTask>

#ifndef Q_MOC_RUN
namespace {

// Builds each of three receipts against a scripted HTTP server and checks two things: which
// request the logo caused, and whether the picture ended up in the PDF. init() gives each data row
// a new server and points the API base URL at it, so request counts start from zero. build()
// blocks on the chosen generator's coroutine until it finishes, and PdfProbe then reads the bytes
// it returned.
enum Doc { Print, Share, Ticket };

std::optional<QByteArray> build(Doc doc, const User &u) {
    switch (doc) {
    case Print:
        return QCoro::waitFor(generatePrintPDF(fx::colis(), u));
    case Share:
        return QCoro::waitFor(generateSharePDF(fx::colis(), u));
    case Ticket: {
        TicketVoyage t = fx::read<TicketVoyage>(R"({"id":7,"customer":{"name":"Ama"}})");
        return QCoro::waitFor(generateTicketPdf(t, u));
    }
    }
    return std::nullopt;
}

// The argument is spliced in as raw JSON, so a path must bring its own quotes, while null stands
// bare and gives a JSON null.
User userWithLogo(const std::string &logo) {
    return fx::read<User>(fx::userJson(R"("logo":)" + logo));
}

} // namespace
#endif

class TestLogo : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_server = std::make_unique<ScriptedServer>();
        api::setBaseUrl(m_server->baseUrl());
    }
    void cleanup() { api::setBaseUrl(QString()); }
    void logoReply_data();
    void logoReply();
    void noRequestWithoutPath_data();
    void noRequestWithoutPath();
    void noRequestForUnbuildableReceipt();

private:
    std::unique_ptr<ScriptedServer> m_server;
};

void TestLogo::logoReply_data() {
    QTest::addColumn<int>("doc");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("images");
    const QByteArray png = fx::pngLogo();
    const QByteArray jpeg = fx::imageBytes("JPG");
    for (auto [doc, name] : {std::pair{Print, "print"}, {Share, "share"}, {Ticket, "ticket"}}) {
        QTest::addRow("%s, 200 png", name) << int(doc) << 200 << png << 1;
        QTest::addRow("%s, 200 jpeg", name) << int(doc) << 200 << jpeg << 1;
        // The body is a valid PNG here, so a count of zero images can only come from the status.
        QTest::addRow("%s, 404", name) << int(doc) << 404 << png << 0;
        QTest::addRow("%s, 200 not an image", name)
            << int(doc) << 200 << QByteArray("<html/>") << 0;
    }
}

void TestLogo::logoReply() {
    QFETCH(int, doc);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, images);
    // The content type is image/png in each row, even for the JPEG and HTML bodies, so the image
    // count has to follow from the bytes and not from the header.
    m_server->reply(status, body, "image/png");
    const auto bytes = build(Doc(doc), userWithLogo(R"("/storage/logo.png")"));
    QVERIFY(bytes);
    // One GET of the base address followed by the path, with no headers of ours.
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->last().method, QByteArray("GET"));
    QCOMPARE(m_server->last().path, QByteArray("/storage/logo.png"));
    QVERIFY(!m_server->last().hasHeader("Authorization"));
    PdfProbe p(*bytes);
    QCOMPARE(p.imageCount(), images);
    if (Doc(doc) == Print && images == 0) // the header starts with the company name
        QVERIFY(p.text().startsWith("UTB Transport"));
}

void TestLogo::noRequestWithoutPath_data() {
    QTest::addColumn<QByteArray>("logo");
    QTest::newRow("absent") << QByteArray("null");
    QTest::newRow("empty") << QByteArray(R"("")");
}

void TestLogo::noRequestWithoutPath() {
    QFETCH(QByteArray, logo);
    for (Doc d : {Print, Share, Ticket}) {
        const auto bytes = build(d, userWithLogo(logo.toStdString()));
        QVERIFY(bytes);
        QCOMPARE(PdfProbe(*bytes).imageCount(), 0);
    }
    // One server sees the three builds, so this single count covers them all.
    QCOMPARE(m_server->requests().size(), 0);
}

void TestLogo::noRequestForUnbuildableReceipt() {
    Colis c = fx::colis(R"(,"created_at":null)");
    // The logo path is set so that a request would be possible for the two parcel receipts. The
    // null creation time has to stop them before the fetch, or the count below would not be zero.
    const User u = userWithLogo(R"("/storage/logo.png")");
    QVERIFY(!QCoro::waitFor(generatePrintPDF(c, u)));
    QVERIFY(!QCoro::waitFor(generateSharePDF(c, u)));
    QVERIFY(!QCoro::waitFor(generateTicketPdf(TicketVoyage{}, std::nullopt)));
    QCOMPARE(m_server->requests().size(), 0);
}

QTEST_MAIN(TestLogo)
#include "tst_logo.moc"
