/*
 * Writes the action log as a semicolon-separated file: journalCsv puts a header row before one row
 * per entry, and csvBytes passes each cell through csvField before joining and encoding the rows.
 */
#include "figures/journal_csv.h"

#include "figures/journal_texts.h"

namespace journal {

QString csvField(const QString &field) {
    const bool quoted = field.contains(QLatin1Char(';')) || field.contains(QLatin1Char('"')) ||
                        field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
    if (!quoted) return field;
    QString out = field;
    // The inner quotes are doubled before the outer pair goes on, or the outer pair would be
    // doubled too: a"b becomes "a""b".
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QByteArray csvBytes(const QList<QStringList> &rows) {
    // Spreadsheet programs such as Excel recognise UTF-8 by this mark; without it, accents as in
    // "Détails" may be misread.
    QByteArray out("\xEF\xBB\xBF");
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &f : row)
            fields << csvField(f);
        out += fields.join(QLatin1Char(';')).toUtf8();
        out += "\r\n";
    }
    return out;
}

QByteArray journalCsv(const QList<JournalEntry> &entries) {
    QList<QStringList> rows;
    rows.reserve(entries.size() + 1);
    rows << QStringList{QStringLiteral("Heure"), QStringLiteral("Utilisateur"),
                        QStringLiteral("Action"), QStringLiteral("Objet"),
                        QStringLiteral("Détails")};
    // The order of the cells must follow the header's.
    for (const JournalEntry &e : entries)
        rows << QStringList{hourOf(e), userOf(e), kindLabel(e.kind), objetOf(e), summaryOf(e)};
    return csvBytes(rows);
}

QString csvFileName(QDate day) {
    return QStringLiteral("journal-") + day.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".csv");
}

} // namespace journal
