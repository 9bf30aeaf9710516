/*
 * Replaces encoding maps that a PDF's fonts name as /ToUnicode with one identity map, so that each
 * two-byte code reads as the same Unicode value. fixToUnicodeMaps() parses the cross-reference
 * table, finds the streams, splices in the compressed result of identityUnicodeCMap() and writes a
 * new table, as the splices move later objects. If the file's structure is not what it expects, it
 * returns the input unchanged.
 */
#include "platform/pdf/tounicode.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace pdf {

namespace {

struct Replacement {
    qsizetype start; // of "N 0 obj"
    qsizetype end;   // past "endobj"
    QByteArray text;
};

// Four upper-case hex digits, zero-padded: 0x41 gives "0041".
QByteArray hex4(int v) { return QByteArray::number(v, 16).rightJustified(4, '0').toUpper(); }

} // namespace

QByteArray identityUnicodeCMap() {
    QByteArray ranges;
    QList<QByteArray> lines;
    // One range per high byte, because a bfrange may vary only in its last byte: hi = 4 gives
    // <0400> <04FF> <0400>.
    for (int hi = 0; hi < 0x100; ++hi) {
        if (hi >= 0xD8 && hi <= 0xDF) continue; // surrogates are no characters
        const int lo = hi << 8;
        lines << "<" + hex4(lo) + "> <" + hex4(lo | 0xFF) + "> <" + hex4(lo) + ">\n";
    }
    // At most 100 entries per block.
    for (qsizetype i = 0; i < lines.size(); i += 100) {
        // The 256 high bytes less 8 surrogate ones leave 248 lines, so the blocks hold 100, 100
        // and 48.
        const qsizetype n = std::min<qsizetype>(100, lines.size() - i);
        ranges += QByteArray::number(n) + " beginbfrange\n";
        for (qsizetype k = i; k < i + n; ++k) ranges += lines[k];
        ranges += "endbfrange\n";
    }
    return "/CIDInit /ProcSet findresource begin\n"
           "12 dict begin\n"
           "begincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Adobe-Identity-UCS def\n"
           "/CMapType 2 def\n"
           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
           ranges +
           "endcmap\n"
           "CMapName currentdict /CMap defineresource pop\n"
           "end\n"
           "end\n";
}

QByteArray fixToUnicodeMaps(const QByteArray &pdf) {
    // The classic cross-reference table libharu writes: "xref\n0 N\n" and N entries.
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0) return pdf;
    bool ok = false;
    // Skips the nine letters of "startxref" and takes the first line after it:
    // "startxref\n12345\n%%EOF" gives 12345.
    const qsizetype xrefAt = pdf.mid(sx + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xrefAt <= 0 || xrefAt >= sx || !pdf.mid(xrefAt).startsWith("xref")) return pdf;
    static const QRegularExpression head(QStringLiteral("^xref\\s+0\\s+(\\d+)\\s*\\n"));
    // Latin-1 maps each byte to one character, so positions in this text are also byte positions
    // in the table.
    const QString xrefText = QString::fromLatin1(pdf.mid(xrefAt, sx - xrefAt));
    const auto hm = head.match(xrefText);
    if (!hm.hasMatch()) return pdf;
    const int count = hm.captured(1).toInt();
    static const QRegularExpression entry(QStringLiteral("(\\d{10}) (\\d{5}) ([nf])"));
    QList<qsizetype> offsets;
    QList<QString> gens, kinds;
    auto it = entry.globalMatch(xrefText, hm.capturedEnd());
    qsizetype entriesEnd = hm.capturedEnd();
    while (it.hasNext() && offsets.size() < count) {
        const auto m = it.next();
        offsets << m.captured(1).toLongLong();
        gens << m.captured(2);
        kinds << m.captured(3);
        entriesEnd = m.capturedEnd();
    }
    // Entry i must describe object i, so a table with fewer entries than its header promises is
    // not used.
    if (offsets.size() != count) return pdf;
    const qsizetype trailerAt = xrefAt + xrefText.left(entriesEnd).toLatin1().size();

    // The ToUnicode streams named by the fonts.
    static const QRegularExpression ref(QStringLiteral("/ToUnicode (\\d+) 0 R"));
    QList<int> targets;
    for (auto r = ref.globalMatch(QString::fromLatin1(pdf.left(xrefAt))); r.hasNext();) {
        const int n = r.next().captured(1).toInt();
        // Fonts may share a map, so each number is kept once. The bounds leave out object 0, the
        // head of the free list, and keep offsets[n] in range.
        if (n > 0 && n < count && !targets.contains(n)) targets << n;
    }
    if (targets.isEmpty()) return pdf;

    const QByteArray cmap = identityUnicodeCMap();
    const QByteArray packed = qCompress(cmap, 9).mid(4); // a zlib stream without Qt's size prefix
    QList<Replacement> reps;
    for (int n : targets) {
        const qsizetype start = offsets[n];
        const QByteArray objHead = QByteArray::number(n) + " 0 obj";
        // The table must really point at the object; one wrong offset gives up the whole rewrite,
        // since the others could not be relied on either.
        if (!pdf.mid(start, objHead.size()).startsWith(objHead)) return pdf;
        const qsizetype body = pdf.indexOf("stream", start);
        const qsizetype end = pdf.indexOf("endobj", start);
        if (body < 0 || end < 0 || body > end) return pdf;
        // Only an encoding map is replaced; a reader-ready map is left as it is.
        if (!pdf.mid(start, body - start).contains("/Type /CMap")) continue;
        Replacement rep;
        rep.start = start;
        rep.end = end + 6;
        rep.text = objHead + "\n<<\n/Length " + QByteArray::number(packed.size()) +
                   "\n/Filter /FlateDecode\n>>\nstream\r\n" + packed + "\r\nendstream\nendobj";
        reps << rep;
    }
    if (reps.isEmpty()) return pdf;
    // The copy below runs from front to back, while the targets come in the order the fonts name
    // them.
    std::sort(reps.begin(), reps.end(), [](const Replacement &a, const Replacement &b) { return a.start < b.start; });

    // The body with the new streams, and every object's offset moved by what changed before it.
    QByteArray out;
    out.reserve(pdf.size() + reps.size() * packed.size());
    qsizetype pos = 0;
    QList<std::pair<qsizetype, qsizetype>> shifts; // (old position, shift from there on)
    qsizetype shift = 0;
    for (const Replacement &r : reps) {
        out += pdf.mid(pos, r.start - pos);
        out += r.text;
        shift += r.text.size() - (r.end - r.start);
        // The shift adds up over the replacements. If bytes 500 to 900 become 300 bytes, {900,
        // -100} is stored: an object at 1000 moves to 900, and the replaced one stays at 500.
        shifts << std::pair{r.end, shift};
        pos = r.end;
    }
    out += pdf.mid(pos, xrefAt - pos);
    // The list ascends, so the last entry at or before the old position holds the full shift.
    auto moved = [&](qsizetype old) {
        qsizetype s = 0;
        for (const auto &[from, by] : shifts)
            if (old >= from) s = by;
        return old + s;
    };
    const qsizetype newXref = out.size();
    out += "xref\n0 " + QByteArray::number(count) + "\n";
    for (int i = 0; i < count; ++i) {
        // In a free entry this field is the number of the next free object, not an offset, so it
        // must not move.
        const qsizetype o = kinds[i] == QLatin1String("n") ? moved(offsets[i]) : offsets[i];
        out += QByteArray::number(o).rightJustified(10, '0') + ' ' + gens[i].toLatin1() + ' ' + kinds[i].toLatin1() +
               "\r\n";
    }
    // No object is added or renumbered, so the old trailer's /Size and /Root still hold and only
    // startxref changes.
    QByteArray trailer = pdf.mid(trailerAt, sx - trailerAt);
    while (trailer.startsWith('\r') || trailer.startsWith('\n')) trailer.remove(0, 1);
    out += trailer;
    out += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}

} // namespace pdf
