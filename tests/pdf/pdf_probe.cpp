/*
 * Examines a PDF by writing it to a temporary file and parsing what the command-line tools
 * pdfinfo, pdftotext, pdffonts and pdfimages print about it. The constructor collects the page
 * count, page size, words and fonts once, and the word and font lookups search those lists. The
 * text, image and warning methods start a tool on each call, so the file stays until the
 * destructor removes it. Without a page count from pdfinfo the constructor stops early, leaving
 * the lists empty.
 */
#include "pdf_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamReader>

namespace {
int g_counter = 0;
}

PdfProbe::PdfProbe(const QByteArray &pdf) {
    // The process id separates test programs running side by side, and the counter separates
    // probes within one.
    m_path = QDir::tempPath() + QStringLiteral("/ovra_probe_%1_%2.pdf")
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(++g_counter);
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(pdf);
    f.close();

    const QString info = run(QStringLiteral("pdfinfo"), {m_path});
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    // A line such as "Page size: 595.276 x 841.89 pts" gives 595.276 by 841.89, in points.
    static const QRegularExpression size(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"));
    auto pm = pages.match(info);
    auto sm = size.match(info);
    if (!pm.hasMatch()) return;
    m_pageCount = pm.captured(1).toInt();
    if (sm.hasMatch()) m_pageSize = QSizeF(sm.captured(1).toDouble(), sm.captured(2).toDouble());
    m_valid = true;

    QXmlStreamReader xml(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), m_path, QStringLiteral("-")}));
    // Pages are numbered by counting their start tags, so the first is 1 and each word belongs to
    // the page opened last.
    int page = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"page") {
            ++page;
        } else if (xml.name() == u"word") {
            const auto a = xml.attributes();
            PdfWord w;
            w.page = page;
            const double left = a.value(QLatin1String("xMin")).toDouble();
            const double top = a.value(QLatin1String("yMin")).toDouble();
            const double right = a.value(QLatin1String("xMax")).toDouble();
            const double bottom = a.value(QLatin1String("yMax")).toDouble();
            w.box = QRectF(QPointF(left, top), QPointF(right, bottom));
            // Moves the reader on to the word's end tag, so the attributes are taken before it.
            w.text = xml.readElementText();
            m_words.push_back(w);
        }
    }

    const QStringList lines = run(QStringLiteral("pdffonts"), {m_path}).split(u'\n');
    // The first two lines are the column titles and a row of dashes.
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cols = lines[i].split(u' ', Qt::SkipEmptyParts);
        if (cols.size() < 6) continue;
        // name, type words..., encoding, emb, sub, uni, object, id
        PdfFont font;
        font.name = cols[0];
        // Counted from the right, because the type can be several words. "Inter CID TrueType
        // Identity-H yes yes yes 12 0" has 9 columns: index 4 is the embedded flag, and the 2
        // columns after the name form the type.
        font.embedded = cols[cols.size() - 5] == u"yes";
        font.type = cols.mid(1, cols.size() - 7).join(u' ');
        m_fonts.push_back(font);
    }
}

PdfProbe::~PdfProbe() {
    if (!m_path.isEmpty()) QFile::remove(m_path);
}

// Blocks for up to 60 seconds and returns standard output only. A tool that cannot start yields an
// empty string, which callers see as no matches.
QString PdfProbe::run(const QString &program, const QStringList &args) const {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The extracted text is dropped; only what the tool writes to standard error is returned.
QString PdfProbe::readerWarnings() const {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {m_path, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardError()).trimmed();
}

QString PdfProbe::text() const {
    // With -raw the text keeps the order of the page's content stream instead of being rearranged
    // by layout.
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), m_path, QStringLiteral("-")});
}

QString PdfProbe::pageText(int page) const {
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-raw"), QStringLiteral("-f"), QString::number(page),
                QStringLiteral("-l"), QString::number(page), m_path, QStringLiteral("-")});
}

QList<PdfWord> PdfProbe::wordsOn(int page) const {
    QList<PdfWord> out;
    for (const PdfWord &w : m_words)
        if (w.page == page) out.push_back(w);
    return out;
}

// Page 0 means any page. The skip count is tested last, so it drops only for words that match text
// and page: skip 1 returns the second match. With no match the result is a default PdfWord.
PdfWord PdfProbe::find(const QString &w, int page, int skip) const {
    for (const PdfWord &x : m_words)
        if (x.text == w && (page == 0 || x.page == page) && skip-- == 0) return x;
    return {};
}

int PdfProbe::count(const QString &w) const {
    int n = 0;
    for (const PdfWord &x : m_words)
        if (x.text == w) ++n;
    return n;
}

QStringList PdfProbe::fontNames() const {
    QStringList out;
    for (const PdfFont &f : m_fonts)
        out.push_back(f.name);
    return out;
}

int PdfProbe::imageCount() const {
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), m_path})
                                  .split(u'\n', Qt::SkipEmptyParts);
    int n = 0;
    // Skips the two heading lines. The third column is the type, and value() gives an empty string
    // for a shorter row.
    for (int i = 2; i < lines.size(); ++i)
        if (lines[i].split(u' ', Qt::SkipEmptyParts).value(2) == u"image") ++n; // not its smask
    return n;
}

// Each search starts where the last match ended, so matches cannot overlap and a repeated needle
// needs a second occurrence: "a b a" satisfies a, a but not b, b. An empty list gives true.
bool inOrder(const QString &haystack, const QStringList &needles) {
    qsizetype at = 0;
    for (const QString &n : needles) {
        const qsizetype i = haystack.indexOf(n, at);
        if (i < 0) return false;
        at = i + n.size();
    }
    return true;
}
