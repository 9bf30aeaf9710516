#pragma once
// The action log as a spreadsheet file: UTF-8 with a byte-order mark, ";" between
// fields, CRLF at each line's end, a header row. No widgets.

#include "models/journal_entry.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace journal {

// The field as written: in double quotes, with its quotes doubled, when it holds ";",
// a double quote, CR or LF; as it is otherwise.
QString csvField(const QString &field);
// The rows (the first is the header) as the file's bytes.
QByteArray csvBytes(const QList<QStringList> &rows);
// The file of the entries: Heure, Utilisateur, Action, Objet, Détails, as the screen
// shows them.
QByteArray journalCsv(const QList<JournalEntry> &entries);
// "journal-AAAA-MM-JJ.csv" of the day.
QString csvFileName(QDate day);

} // namespace journal
