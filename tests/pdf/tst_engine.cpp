// The layout engine: encoding, text runs, widths, wrapping, alignment, tables, page flow
// and images, read back from the PDF it writes.
#include "fixtures.h"
#include "pdf_probe.h"

#include "platform/pdf/pdf_document.h"
#include "platform/pdf/winansi.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QtTest>

using namespace pdf;

#ifndef Q_MOC_RUN
namespace {
// The content box runs from 50 to 350 both ways; the bounds in the tests below rest on these
// numbers.
const PageFormat kPage{400, 400, Insets::all(50)}; // content 300 x 300

// Renders the first page, scaled from points to pixels: 100 points at 144 dpi are 200 pixels. The
// buffer is declared before the document that reads from it, so it outlives it. The background is
// left transparent, which the pixel tests have to allow for.
QImage render(const QByteArray &pdf, double dpi) {
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    return doc.render(0, (doc.pagePointSize(0) * dpi / 72).toSize());
}

// One top per printed line. A word opens a new line when its top differs by more than 1 point from
// the last one kept, so the words must come line by line.
QList<double> lineTops(const PdfProbe &p) {
    QList<double> tops;
    for (const PdfWord &w : p.words())
        if (tops.isEmpty() || std::abs(tops.last() - w.box.top()) > 1) tops << w.box.top();
    return tops;
}
} // namespace
#endif

// Shaping and column widths are checked directly on the engine's objects. The other tests render a
// small page or flow and read positions back through PdfProbe, or compare pixels where text cannot
// tell.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void winAnsi_data();
    void winAnsi();
    void runsSplitByFont();
    void tableColumnWidths_data();
    void tableColumnWidths();
    void wrappingAndLineLimit();
    void justifiedLines();
    void trailingBlankKept();
    void rowAlignments_data();
    void rowAlignments();
    void flowBreaksTablesBetweenRows_data();
    void flowBreaksTablesBetweenRows();
    void images_data();
    void images();
    void dashedBand();
    void stampOverItsChild_data();
    void stampOverItsChild();
};

// Latin-1 characters keep their value, while typographic ones such as the euro move into 0x80 to
// 0x9F. The code points of that range themselves are not characters of the encoding, hence -1 for
// 0x81.
void TestEngine::winAnsi_data() {
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<int>("byte"); // -1: not in WinAnsi
    QTest::newRow("A") << uint('A') << 0x41;
    QTest::newRow("e acute") << 0xE9u << 0xE9;
    QTest::newRow("middle dot") << 0xB7u << 0xB7;
    QTest::newRow("no-break space") << 0xA0u << 0xA0;
    QTest::newRow("euro") << 0x20ACu << 0x80;
    QTest::newRow("em dash") << 0x2014u << 0x97;
    QTest::newRow("en dash") << 0x2013u << 0x96;
    QTest::newRow("right quote") << 0x2019u << 0x92;
    QTest::newRow("oe") << 0x0153u << 0x9C;
    QTest::newRow("open o") << 0x0254u << -1;
    QTest::newRow("eng") << 0x014Bu << -1;
    QTest::newRow("C1 control") << 0x81u << -1;
    QTest::newRow("tab") << 0x09u << -1;
}

void TestEngine::winAnsi() {
    QFETCH(uint, codePoint);
    QFETCH(int, byte);
    const auto b = toWinAnsi(char32_t(codePoint));
    // -1 lies outside the byte range, so a missing mapping cannot be mistaken for a real byte.
    QCOMPARE(b ? int(*b) : -1, byte);
}

void TestEngine::runsSplitByFont() {
    const TextStyle s{10, false, kBlack, 0};
    // The dash is in WinAnsi and the open o is not, so one character splits the text in three and
    // the rest stays together in Helvetica.
    const auto runs = TextShaper::shape(u"Kɔfi — ok", s);
    QCOMPARE(runs.size(), size_t(3));
    QVERIFY(!runs[0].unicode && runs[1].unicode && !runs[2].unicode);
    QCOMPARE(runs[0].bytes, QByteArray("K"));
    QCOMPARE(runs[1].bytes, QByteArray("\xC9\x94"));   // UTF-8 for the DejaVu run
    QCOMPARE(runs[2].bytes, QByteArray("fi \x97 ok")); // WinAnsi em dash
    // A character outside the basic plane is one code point, four UTF-8 bytes.
    const auto astral = TextShaper::shape(u"a\U0001F600", s);
    QCOMPARE(astral.size(), size_t(2));
    QCOMPARE(astral[1].bytes, QByteArray("\xF0\x9F\x98\x80"));
    // The text holds it as two UTF-16 units, so counting units would give 2 and would add letter
    // spacing twice.
    QCOMPARE(astral[1].chars, 1);
    // Letter spacing adds once per character.
    const TextStyle spaced{10, false, kBlack, 2};
    // Three characters at 2 points each make 6: the last character is followed by spacing too.
    QCOMPARE(TextShaper::width(u"ABC", spaced), TextShaper::width(u"ABC", s) + 6);
    // Helvetica's own widths: "W" is 944/1000 of the size.
    QCOMPARE(TextShaper::width(u"W", TextStyle{10}), 9.44);
}

void TestEngine::tableColumnWidths_data() {
    QTest::addColumn<QList<int>>("kinds"); // 0 fixed, 1 flex, 2 content
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<bool>("scale");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QList<double>>("expected");
    // The width given to layout() in the test itself; the two must stay equal.
    const double W = 420;
    // The factors add up to 420, so each column's share is its own factor in points.
    QTest::newRow("flexible 60:60:50:80:170")
        << QList<int>{1, 1, 1, 1, 1} << QList<double>{60, 60, 50, 80, 170} << true
        << QStringList{"a", "b", "c", "d", "e"} << QList<double>{60, 60, 50, 80, 170};
    // The fixed column is served first and the flexible one takes what remains, 340.
    QTest::newRow("fixed then flexible") << QList<int>{0, 1} << QList<double>{80, 1} << true
                                         << QStringList{"a", "b"} << QList<double>{80, W - 80};
    // Text width plus the cell padding of 4 on the left and on the right.
    const double a = TextShaper::width(u"Nbr", {}) + 8,
                 b = TextShaper::width(u"Nature longue", {}) + 8;
    // Both columns grow by the same ratio. With natural widths of 30 and 90, the ratio is 420 /
    // 120 = 3.5 and the columns become 105 and 315.
    QTest::newRow("content, scaled to the width")
        << QList<int>{2, 2} << QList<double>{1, 1} << true << QStringList{"Nbr", "Nature longue"}
        << QList<double>{a * W / (a + b), b * W / (a + b)};
    // The space left is split equally instead. With 30 and 90, each column gets 150 more: 180 and
    // 240.
    QTest::newRow("content, space left shared out")
        << QList<int>{2, 2} << QList<double>{1, 1} << false << QStringList{"Nbr", "Nature longue"}
        << QList<double>{a + (W - a - b) / 2, b + (W - a - b) / 2};
}

void TestEngine::tableColumnWidths() {
    QFETCH(QList<int>, kinds);
    QFETCH(QList<double>, values);
    QFETCH(bool, scale);
    QFETCH(QStringList, cells);
    QFETCH(QList<double>, expected);
    std::vector<TableColumn> cols;
    Nodes row;
    for (int i = 0; i < kinds.size(); ++i) {
        // Content columns take no number, so their entry in values is a filler that keeps the
        // lists the same length.
        cols.push_back(kinds[i] == 0   ? TableColumn::fixed(values[i])
                       : kinds[i] == 1 ? TableColumn::flexible(values[i])
                                       : TableColumn::content());
        row.push_back(text(cells[i]));
    }
    TableStyle style;
    style.cellPadding = Insets::symmetric(4, 3);
    style.scaleContent = scale;
    auto t = table(cols, {{row, std::nullopt}}, style);
    // Laid out without rendering a page; the column widths are read after this. The height is
    // unbounded, so it cannot affect them.
    t->layout({0, 420, kInf});
    QCOMPARE(int(t->columnWidths().size()), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(std::abs(t->columnWidths()[size_t(i)] - expected[i]) < 1e-6,
                 qPrintable(QString::number(t->columnWidths()[size_t(i)])));
}

void TestEngine::wrappingAndLineLimit() {
    const QString words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa "
                                         "lambda mu nu xi omicron pi rho sigma tau upsilon");
    // 0 means no limit on lines, 2 cuts the text after the second.
    for (int limit : {0, 2}) {
        auto bytes =
            renderPage(kPage, column({text(words, TextStyle{12}, TextAlign::Left, limit)}));
        QVERIFY(bytes);
        PdfProbe p(*bytes);
        const auto tops = lineTops(p);
        if (limit == 0) {
            QVERIFY(tops.size() >= 3);
            // Equal counts also show that no word was split between two lines.
            QCOMPARE(p.words().size(), words.split(' ').size()); // nothing lost
        } else {
            QCOMPARE(tops.size(), 2);
        }
        for (const PdfWord &w : p.words()) {
            // Half a point of tolerance, as the boxes read back need not match the layout exactly.
            QVERIFY(w.box.left() >= 50 - 0.5);
            QVERIFY(w.box.right() <= 350 + 0.5);
        }
        // Lines follow each other at the font's line height.
        QVERIFY(std::abs((tops[1] - tops[0]) - 12 * (kAscent + kDescent)) < 0.5);
    }
    // A word wider than the line is cut, not spilled.
    auto bytes = renderPage(kPage, column({text(QString(60, QChar('W')))}));
    PdfProbe p(*bytes);
    for (const PdfWord &w : p.words())
        QVERIFY(w.box.right() <= 350 + 0.5);
    // The pieces of the cut word come back on separate lines. With the blanks between them
    // removed, the 60 letters must all be there, with no hyphen added.
    QCOMPARE(p.text().simplified().remove(' '), QString(60, QChar('W')));
}

void TestEngine::trailingBlankKept() {
    // "Date : " beside its value keeps its blank: the value does not touch the colon.
    auto bytes = renderPage(kPage, column({row({text(QStringLiteral("Date : ")), text(QStringLiteral("05/03/2025"))})}));
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    const PdfWord colon = p.find(QStringLiteral(":"));
    const PdfWord date = p.find(QStringLiteral("05/03/2025"));
    // find() gives an empty box for an absent word, and the distance between two such boxes would
    // mean nothing.
    QVERIFY2(!colon.box.isEmpty() && !date.box.isEmpty(), qPrintable(p.text()));
    // A Helvetica blank is 0.278 of the size, about 3.3 points at 12. The limit of 2.4 lets it
    // pass and fails when the two texts touch.
    QVERIFY2(date.box.left() - colon.box.right() > 12 * 0.2, qPrintable(QString::number(date.box.left() - colon.box.right())));
}

void TestEngine::justifiedLines() {
    const QString words =
        QStringLiteral("un deux trois quatre cinq six sept huit neuf dix onze douze "
                       "treize quatorze quinze seize dix-sept");
    // Stretching gives the text the full 300 points, which puts the right edge at 350.
    auto bytes = renderPage(
        kPage, column({text(words, TextStyle{12}, TextAlign::Justify)}, CrossAlign::Stretch));
    PdfProbe p(*bytes);
    const auto tops = lineTops(p);
    // With a single line, the first would also be the last, and the two checks below would
    // contradict each other.
    QVERIFY(tops.size() >= 2);
    // The right end of a line is that of its furthest word; words are assigned to a line by their
    // top, within 1 point.
    double firstRight = 0, lastRight = 0;
    for (const PdfWord &w : p.words()) {
        if (std::abs(w.box.top() - tops.first()) < 1)
            firstRight = std::max(firstRight, w.box.right());
        if (std::abs(w.box.top() - tops.last()) < 1) lastRight = std::max(lastRight, w.box.right());
    }
    QVERIFY(std::abs(firstRight - 350) < 1); // full lines reach the right edge
    QVERIFY(lastRight < 340);                // the last line does not
}

void TestEngine::rowAlignments_data() {
    QTest::addColumn<int>("main");
    QTest::addColumn<QList<double>>("lefts"); // of the two words, relative to the content box
    const double a = TextShaper::width(u"AA", {}), b = TextShaper::width(u"BBBB", {});
    // Three children: the words with a 10 pt space between them.
    const double free = 300 - a - 10 - b;
    // free is what the three children leave of the 300 points. At the start it all falls after the
    // last word.
    QTest::newRow("start") << int(MainAlign::Start) << QList<double>{0, a + 10};
    QTest::newRow("end") << int(MainAlign::End) << QList<double>{free, free + a + 10};
    QTest::newRow("center") << int(MainAlign::Center) << QList<double>{free / 2, free / 2 + a + 10};
    // Half of free goes on each side of the spacer, so the second word ends at the right edge.
    QTest::newRow("two ends") << int(MainAlign::SpaceBetween) << QList<double>{0, 300 - b};
    // Each of the three children has free / 6 on both its sides. Five of these sixths come before
    // the second word: one at the edge, two around each of the two gaps.
    QTest::newRow("space around") << int(MainAlign::SpaceAround)
                                  << QList<double>{free / 6, free * 5 / 6 + a + 10};
    // Four equal gaps of free / 4, edges included; three of them come before the second word.
    QTest::newRow("spread evenly")
        << int(MainAlign::SpaceEvenly) << QList<double>{free / 4, free * 3 / 4 + a + 10};
}

void TestEngine::rowAlignments() {
    QFETCH(int, main);
    QFETCH(QList<double>, lefts);
    auto bytes =
        renderPage(kPage, column({row({text("AA"), hgap(10), text("BBBB")}, MainAlign(main))}));
    PdfProbe p(*bytes);
    // The page margin of 50 is taken off, as the expected values count from the content box.
    QVERIFY(std::abs(p.find("AA").box.left() - 50 - lefts[0]) < 0.5);
    QVERIFY(std::abs(p.find("BBBB").box.left() - 50 - lefts[1]) < 0.5);
}

void TestEngine::flowBreaksTablesBetweenRows_data() {
    QTest::addColumn<bool>("repeat");
    QTest::newRow("heading repeated") << true;
    QTest::newRow("heading once") << false;
}

void TestEngine::flowBreaksTablesBetweenRows() {
    QFETCH(bool, repeat);
    // The first row is the heading; the table call below passes 1 as the number of heading rows.
    std::vector<TableRow> rows{{{text("HEAD")}, Color::argb(0xFFE0E0E0)}};
    for (int i = 0; i < 40; ++i)
        rows.push_back({{text(QStringLiteral("row%1").arg(i))}, std::nullopt});
    TableStyle style;
    // Padding alone makes the 40 rows 400 points high against 300 of content, so the table has to
    // break.
    style.cellPadding = Insets::all(5);
    auto bytes =
        renderFlow(kPage, {text("Title"), vgap(20),
                           table({TableColumn::flexible(1)}, std::move(rows), style, 1, repeat)});
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QVERIFY(p.pageCount() >= 3);
    // Repeated, the heading appears once on each page, the first included. Otherwise it stays on
    // the first.
    QCOMPARE(p.count("HEAD"), repeat ? p.pageCount() : 1);
    QCOMPARE(p.count("Title"), 1);
    int expected = 0;
    // expected counts on across the pages, so a row that is lost, doubled or out of order at a
    // break fails at once.
    for (const PdfWord &w : p.words()) {
        QVERIFY(w.box.top() >= 50 - 0.5 && w.box.bottom() <= 350 + 0.5); // inside the margins
        if (w.text.startsWith("row")) QCOMPARE(w.text, QStringLiteral("row%1").arg(expected++));
        // On later pages the heading comes before any row: its text starts within 10 points of the
        // margin, 5 of them cell padding.
        if (repeat && w.page > 1 && w.text == "HEAD") QVERIFY(w.box.top() < 50 + 10);
    }
    // The loop accepts a list that stops early; this makes sure the last row was reached.
    QCOMPARE(expected, 40);
}

// drawn tells whether the bytes are expected to give an image at all.
void TestEngine::images_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("png with alpha") << fx::pngLogo() << true;
    QTest::newRow("jpeg") << fx::imageBytes("JPG") << true;
    QTest::newRow("bmp, converted") << fx::imageBytes("BMP") << true;
    QTest::newRow("not an image") << QByteArray("<html>not found</html>") << false;
    // 40 bytes keep the PNG signature and header, which take 33, but no usable pixel data.
    // Recognising the format is thus not enough to accept the image.
    QTest::newRow("truncated png") << fx::pngLogo().left(40) << false;
}

void TestEngine::images() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, drawn);
    auto img = PdfImage::fromBytes(bytes);
    QCOMPARE(bool(img), drawn);
    // Rejected bytes have nothing to draw, so these rows end here.
    if (!img) return;
    auto pdfBytes = renderPage(kPage, column({image(*img, 52, 52)}));
    QVERIFY(pdfBytes);
    QCOMPARE(PdfProbe(*pdfBytes).imageCount(), 1);
}

void TestEngine::dashedBand() {
    // 40 pt wide: dashes start at 0, 8, 16, 24 and 32, 4 pt long.
    auto sized = renderPage(PageFormat{140, 100, Insets::all(50)},
                            column({pdf::dashedBand(12, 4, 8, 2, kBlack)}, CrossAlign::Stretch));
    QVERIFY(sized);
    // The content box is 140 - 2 * 50 = 40 points wide.
    const QImage img = render(*sized, 144); // 2 px per point
    // The middle of the band: 6 points below the content's top at 50, so 56 points, or pixel row
    // 112.
    const int y = int((50 + 6) * 2);
    QList<int> starts;
    bool dark = false;
    for (int x = 0; x < img.width(); ++x) {
        const QRgb px = img.pixel(x, y); // unpainted pixels are transparent
        // Opacity is tested as well as grey, because a transparent pixel has black colour values
        // and would pass for a dash.
        const bool d = qAlpha(px) > 128 && qGray(px) < 128;
        // Going from light to dark marks the start of a dash; the pixels that follow in the same
        // dash are skipped.
        if (d && !dark) starts << x;
        dark = d;
    }
    QCOMPARE(starts.size(), 5);
    // The expected pixels are 100, 116, 132, 148 and 164, give or take one for rounding.
    for (int i = 0; i < starts.size(); ++i)
        QVERIFY(std::abs(starts[i] - (50 + 8 * i) * 2) <= 1);
}

// The three shapes fit in the 300 point content box, so the child is not squeezed. They change
// which side limits the diagonal mark.
void TestEngine::stampOverItsChild_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::newRow("wide") << 300.0 << 80.0;
    QTest::newRow("square") << 240.0 << 240.0;
    QTest::newRow("tall") << 90.0 << 280.0;
}

void TestEngine::stampOverItsChild() {
    QFETCH(double, w);
    QFETCH(double, h);
    const TextStyle small{9};
    auto part = [&] {
        // The spacer sets the width to w. About 11 points of the height are left for the line of
        // text, which brings the child to about h.
        return column({text(QStringLiteral("Reçu n° 12 à garder"), small), space(w, h - 11)});
    };
    // part() is called twice so that the plain and the stamped tree share no nodes.
    const NodeP plain = part();
    const NodeP stamped = stamp(part(), QStringLiteral("DUPLICATA"), kBlack, 1);
    const Size a = plain->layout({0, 300, kInf}), b = stamped->layout({0, 300, kInf});
    QCOMPARE(b.w, a.w); // the mark takes no room
    QCOMPARE(b.h, a.h);

    const auto without = renderPage(kPage, column({plain}));
    const auto with = renderPage(kPage, column({stamped}));
    QVERIFY(without && with);
    // The child's words where they were, the mark's letters besides them.
    PdfProbe p(*with), q(*without);
    // The words of the unstamped page are the reference. The child's words differ from one
    // another, so find() cannot return a neighbour in their place.
    for (const PdfWord &word : q.words()) {
        const PdfWord same = p.find(word.text);
        QVERIFY2(std::abs(same.box.left() - word.box.left()) < 0.01 &&
                     std::abs(same.box.top() - word.box.top()) < 0.01,
                 qPrintable(word.text));
    }
    QVERIFY(p.text().contains(QStringLiteral("DUPLICATA")));

    // Painted inside the child's box only, across most of its limiting side (nine tenths
    // less the letters' side bearings).
    const QImage before = render(*without, 72), after = render(*with, 72);
    // Start values outside the 400 pixel page, so that the first changed pixel replaces all four.
    int left = 1000, right = -1, top = 1000, bottom = -1, marked = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            // The pages differ by the stamp alone, so a changed pixel belongs to the mark.
            if (after.pixel(x, y) == before.pixel(x, y)) continue;
            ++marked;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // Without a changed pixel the bounds would still hold their start values.
    QVERIFY(marked > 0);
    // One pixel of slack for smoothed edges. The tall shape of 90 by 280 allows 49 to 141 across
    // and 49 to 331 down.
    QVERIFY2(
        left >= 50 - 1 && right <= 50 + w + 1 && top >= 50 - 1 && bottom <= 50 + h + 1,
        qPrintable(QStringLiteral("%1..%2 x %3..%4").arg(left).arg(right).arg(top).arg(bottom)));
    // One direction is enough, since the mark is limited by one side. The wide shape needs 225
    // pixels across or 60 down.
    QVERIFY2((right - left) >= 0.75 * w || (bottom - top) >= 0.75 * h,
             qPrintable(QStringLiteral("%1 x %2").arg(right - left).arg(bottom - top)));
}

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
