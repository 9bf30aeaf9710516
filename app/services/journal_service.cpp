/*
 * Fetches the action log of one day as a list of JournalEntry. getJournal appends the text built
 * by journalQueryString to the path, sends the GET with the session token and has the reply's
 * journal list decoded into data.
 */
#include "services/journal_service.h"

#include "models/journal_entry.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QUrlQuery>

QString journalQueryString(const JournalQuery &q) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("date"), q.day.toString(QStringLiteral("dd/MM/yyyy")));
    // An absent user or an empty kind leaves its parameter out: 5 March 2024 with user 7 and no
    // kind gives date=05/03/2024&user_id=7.
    if (q.userId) query.addQueryItem(QStringLiteral("user_id"), QString::number(*q.userId));
    if (!q.kind.isEmpty()) query.addQueryItem(QStringLiteral("kind"), q.kind);
    // The slashes of the day stay as they are; anything else a kind holds is encoded.
    return query.query(QUrl::FullyEncoded).replace(QStringLiteral("%2F"), QStringLiteral("/"));
}

QCoro::Task<ApiResponse> getJournal(JournalQuery query) {
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/journal?") + journalQueryString(query),
                 ApiResponse::setHeadersToken(getToken()), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<JournalEntry>(body, "journal");
    };
    c.named = {{403, "message"}};
    co_return co_await api::run(std::move(c));
}
