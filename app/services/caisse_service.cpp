/*
 * Runs the clerk's till: opening, closing and reading it, and the day's tills of the agency.
 * Opening and closing share tillWrite, which turns a 201 back into a success, while the reads go
 * straight to api::run with the same named refusals. The file also gives the parcel writes their
 * way to mark a payment refused for want of an open till.
 */
#include "services/caisse_service.h"

#include "models/caisse.h"
#include "services/api_client.h"
#include "services/base_service.h"

namespace {

// The refusals of the till's endpoints give the reply's "message", a 422 its fields too.
QList<api::NamedStatus> tillRefusals() {
    // With its null key, 422 takes the first validation message as the error instead of "message".
    return {{403, "message"}, {404, "message"}, {409, "message"}, {422, nullptr}};
}

void readTill(ApiResponse &r, json::Object body) {
    const std::optional<Caisse> c = caisseFromJson(json::objectAt(body, "caisse"));
    // Stores a plain Caisse, not an optional: tillWrite looks for exactly this type to recognise a
    // success.
    r.data = *c;
    r.message = json::text(body, "message");
}

// Path, body and key are taken by value because the coroutine may outlive the caller's own
// variables while it waits for the reply.
QCoro::Task<ApiResponse> tillWrite(QString path, json::Writer body, api::WriteKey key) {
    api::Call c;
    c.request = {"POST", path, api::jsonWriteHeaders(getToken()), api::jsonBody(body)};
    c.onSuccess = readTill;
    // The opening answers 201 Created: named so that its till is read.
    c.named = tillRefusals();
    // A named status counts as a refusal by default, so a 201 leaves api::run with a filled till
    // but also an error and a failure, which are cleared below.
    c.named.append({201, "message"});
    c.onNamed = [](ApiResponse &r, int status, json::Object b) {
        if (status == 201)
            readTill(r, b);
        else
            api::readRefusal(r, status, b);
    };
    c.writeKey = std::move(key);
    ApiResponse r = co_await api::run(std::move(c));
    // Only a 200 or a 201 carries a till.
    if (r.dataAs<Caisse>()) {
        r.error.reset();
        r.failure = ApiResponse::Failure::None;
    }
    co_return r;
}

} // namespace

bool isCaisseRequise(const ApiResponse &r) {
    // Both tests count: the marker in data tells this refusal from other 409s, such as a till that
    // is already open.
    return !r.ok() && r.dataAs<CaisseRequise>() != nullptr;
}

void readCaisseRequise(ApiResponse &r, int status, json::Object body) {
    // Sets only the marker; the error text comes from the "message" key the caller named for 409.
    // Another status or code leaves data as it was.
    if (status == 409 && json::text(body, "code") == QStringLiteral("caisse_requise"))
        r.data = CaisseRequise{};
}

QCoro::Task<ApiResponse> getMaCaisse() {
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/caisse"), ApiResponse::setHeadersToken(getToken()),
                 std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        const auto till = json::member(body, "caisse");
        // Having no open till is a normal answer here: the reply succeeds and data holds an empty
        // optional.
        r.data = till ? caisseFromJson(*till) : std::optional<Caisse>();
    };
    c.named = tillRefusals();
    c.onNamed = api::readRefusal;
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> ouvrirCaisse(qint64 fondCentimes) {
    json::Writer body = json::Writer::object();
    body["fond"] = centimesToWire(fondCentimes).toStdString();
    // A key of its own: the kept 201 of a till closed since must not answer the next
    // opening with the same float. A second opening is refused (409) anyway.
    co_return co_await tillWrite(QStringLiteral("/api/caisse/ouvrir"), std::move(body),
                                 api::WriteKey());
}

// The caller's key should stay the same when the same closing is sent again, so that the server
// does not record it twice.
QCoro::Task<ApiResponse> fermerCaisse(qint64 caisseId, qint64 compteCentimes, api::WriteKey key) {
    json::Writer body = json::Writer::object();
    body["compte"] = centimesToWire(compteCentimes).toStdString();
    co_return co_await tillWrite(QStringLiteral("/api/caisses/%1/fermer").arg(caisseId),
                                 std::move(body), std::move(key));
}

QCoro::Task<ApiResponse> getCaisse(qint64 caisseId) {
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/caisses/%1").arg(caisseId),
                 ApiResponse::setHeadersToken(getToken()), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = *caisseFromJson(json::objectAt(body, "caisse"));
    };
    c.named = tillRefusals();
    c.onNamed = api::readRefusal;
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> getCaissesAgence(QDate day) {
    api::Call c;
    c.request = {"GET",
                 QStringLiteral("/api/caisses/agence?date=") +
                     day.toString(QStringLiteral("dd/MM/yyyy")),
                 ApiResponse::setHeadersToken(getToken()), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) { r.data = caissesDuJourFromJson(body); };
    c.named = tillRefusals();
    c.onNamed = api::readRefusal;
    co_return co_await api::run(std::move(c));
}
