#pragma once

#include "models/api_response.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <optional>

// What the action log is asked for: one day of the company, and optionally one user and
// one kind of action.
struct JournalQuery {
    QDate day;
    std::optional<qint64> userId;
    QString kind; // empty: every kind
};

// The query string of GET /api/journal: "date=dd/MM/yyyy[&user_id=N][&kind=K]".
QString journalQueryString(const JournalQuery &q);

// Managers only. data: QList<JournalEntry> of the caller's agency for that day, newest
// first. A 403 gives the reply's "message".
QCoro::Task<ApiResponse> getJournal(JournalQuery query);
