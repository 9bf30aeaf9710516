/*
 * Reads ISO times and amounts from document text and writes French dates without going through a
 * locale. parseIso lets a pattern split the text, then leaves QDate and QTime to refuse impossible
 * values such as month 13.
 */
#include "platform/pdf/doc_text.h"

#include <QRegularExpression>

#include <cmath>

namespace doc {

std::optional<WallTime> parseIso(const QString &text) {
    // The year takes four to six digits and gives some back when the rest needs them: "20250305"
    // first tries 202503, then settles on 2025, 03, 05.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?[-+]\d\d(?::?\d\d)?)?)?$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return std::nullopt;
    int h = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    int mi = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    int s = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // The fraction is cut or padded to three digits: "5" becomes 500 ms and "123456" becomes 123
    // ms.
    int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime t(h, mi, s, ms);
    if (!t.isValid()) return std::nullopt;
    return WallTime{d, t};
}

QString frenchMonth(int month) {
    static const char *const names[] = {"janvier",   "février", "mars",     "avril",
                                        "mai",       "juin",    "juillet",  "août",
                                        "septembre", "octobre", "novembre", "décembre"};
    if (month < 1 || month > 12) return {};
    return QString::fromUtf8(names[month - 1]);
}

QString dayFirst(const QDate &d) {
    return QStringLiteral("%1/%2/%3")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

double readAmount(const QString &text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

} // namespace doc
