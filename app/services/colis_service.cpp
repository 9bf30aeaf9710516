/*
 * Covers a parcel from registration and correction to arrival, handover and cancellation, with the
 * lists and history that go with it. Registration and correction build their own calls because a
 * 409 may mean that no till is open. The three journey writes only prepare a path and a body, then
 * pass through journeyWrite, which gives them the same refusals and key handling. Replies that
 * carry one parcel are read by readColis.
 */
#include "services/colis_service.h"

#include "models/colis.h"
#include "models/colis_historique.h"
#include "services/api_client.h"
#include "services/base_service.h"

namespace {
// Shared by each write here, so a successful one returns the parcel as the server now holds it,
// and the caller can replace its copy.
void readColis(ApiResponse &r, json::Object body) {
    r.data = Colis::fromJson(json::objectAt(body, "colis"));
    r.message = json::text(body, "message");
}
std::string str(const QString &s) { return s.toStdString(); }
} // namespace

QCoro::Task<ApiResponse> getColis() {
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/colis/agence"),
                 ApiResponse::setHeadersToken(getToken()), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<Colis>(body, "colis");
    };
    // No refusal is named, so unlike getArrivages this list does not show the server's own message
    // on a 403 or 404.
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> storeColis(QString expediteurName, QString expediteurTelephone,
                                    QString destinataireName, QString destinataireTelephone,
                                    qint64 agenceArriveeId, QString nature, double valeur,
                                    double tarif, QString contenu, qint64 nombre, api::WriteKey key,
                                    MoyenPaiement paiement) {
    const QString token = getToken();
    const qint64 societeId = getSocieteId();
    json::Writer body = json::Writer::object();
    body["societe_id"] = std::to_string(societeId);
    body["expediteur_name"] = str(expediteurName);
    body["expediteur_telephone"] = str(expediteurTelephone);
    body["destinataire_name"] = str(destinataireName);
    body["destinataire_telephone"] = str(destinataireTelephone);
    // Sent as a JSON number, whereas updateColis sends the same field as text; keep the two apart
    // when sharing code.
    body["agence_arrivee_id"] = agenceArriveeId;
    body["nature"] = str(nature);
    body["contenu"] = str(contenu);
    body["nombre"] = std::to_string(nombre);
    // Amounts go out as text made by json::floatText, so their written form is decided there and
    // not by the JSON writer.
    body["valeur"] = str(json::floatText(valeur));
    body["tarif"] = str(json::floatText(tarif));
    // Cash is the default: the body of a cash payment stays as it always was.
    if (paiement.mobileMoney) {
        body["moyen_paiement"] = "mobile_money";
        body["operateur"] = str(paiement.operateur);
        body["reference_paiement"] = str(paiement.reference);
    }

    api::Call c;
    c.request = {"POST", QStringLiteral("/api/colis"), api::jsonWriteHeaders(token),
                 api::jsonBody(body)};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        readColis(r, body);
        // Registration is the one call here that reads the pickup code, so the caller must take it
        // from this response to give it to the sender.
        r.codeRetrait = json::text(body, "code_retrait");
    };
    c.named = {{400, "message"}, {409, "message"}};
    c.onNamed = [](ApiResponse &r, int status, json::Object b) {
        // The two named statuses carry different extras. A 409 may mark a missing till, while a
        // 400 names the client already registered under that telephone, so the form can show whose
        // number it is.
        if (status == 409) {
            readCaisseRequise(r, status, b);
            return;
        }
        r.name = json::text(b, "name");
        r.client = json::text(b, "client");
    };
    // The key belongs to one filled-in form: reusing it on a second press avoids registering the
    // parcel twice, while a new parcel needs a new key.
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> updateColis(qint64 colisId, qint64 agenceArriveeId, QString nature,
                                     qint64 nombre, double valeur, double tarif,
                                     api::WriteKey key) {
    const QString token = getToken();
    const qint64 societeId = getSocieteId();
    json::Writer body = json::Writer::object();
    body["societe_id"] = std::to_string(societeId);
    body["agence_arrivee_id"] = std::to_string(agenceArriveeId);
    body["nature"] = str(nature);
    body["nombre"] = std::to_string(nombre);
    body["valeur"] = str(json::floatText(valeur));
    body["tarif"] = str(json::floatText(tarif));

    api::Call c;
    c.request = {"PUT", QStringLiteral("/api/colis/%1/update").arg(colisId),
                 api::jsonWriteHeaders(token), api::jsonBody(body)};
    c.onSuccess = readColis;
    // A changed fee goes into the corrector's till: 409 when he has none open.
    c.named = {{400, "message"}, {404, "message"}, {409, "message"}};
    // Also called for 400 and 404, where it does nothing, since readCaisseRequise checks for 409
    // itself.
    c.onNamed = [](ApiResponse &r, int status, json::Object b) { readCaisseRequise(r, status, b); };
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}

namespace {
// A journey write: JSON body, the refusals named, the form's key.
QCoro::Task<ApiResponse> journeyWrite(QString path, json::Writer body, api::WriteKey key) {
    api::Call c;
    c.request = {"POST", path, api::jsonWriteHeaders(getToken()), api::jsonBody(body)};
    c.onSuccess = readColis;
    c.named = api::refusalStatuses();
    // Besides the message, this fills the field errors of a 422, so a form can show each one
    // beside its input.
    c.onNamed = api::readRefusal;
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}
} // namespace

QCoro::Task<ApiResponse> getArrivages() {
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/colis/arrivages"),
                 ApiResponse::setHeadersToken(getToken()), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<Colis>(body, "colis");
    };
    c.named = api::refusalStatuses();
    c.onNamed = api::readRefusal;
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> arriverColis(qint64 colisId, std::optional<qint64> recu,
                                      api::WriteKey key) {
    json::Writer body = json::Writer::object();
    // Tests whether a count was given, not whether it is above zero: 0 is sent as "recu": 0, while
    // no value leaves the key out, which means that all pieces sent were received.
    if (recu) body["recu"] = *recu;
    co_return co_await journeyWrite(QStringLiteral("/api/colis/%1/arrive").arg(colisId),
                                    std::move(body), std::move(key));
}

QCoro::Task<ApiResponse> remettreColis(qint64 colisId, QString nom, RemisePreuve preuve,
                                       QString valeur, api::WriteKey key) {
    json::Writer body = json::Writer::object();
    // One value, two possible keys: a pickup code goes under "code", an identity document number
    // under "piece". Only one of them is sent, so the server can tell which proof was given.
    body[preuve == RemisePreuve::Code ? "code" : "piece"] = str(valeur);
    body["nom"] = str(nom);
    co_return co_await journeyWrite(QStringLiteral("/api/colis/%1/remise").arg(colisId),
                                    std::move(body), std::move(key));
}

QCoro::Task<ApiResponse> annulerColis(qint64 colisId, QString motif, api::WriteKey key) {
    json::Writer body = json::Writer::object();
    // The reason is sent as typed, with no check here; if the server rejects it with a 422, the
    // message and field errors come back through journeyWrite.
    body["motif"] = str(motif);
    co_return co_await journeyWrite(QStringLiteral("/api/colis/%1/annuler").arg(colisId),
                                    std::move(body), std::move(key));
}

QCoro::Task<ApiResponse> getHistorique(qint64 colisId) {
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/colis/%1/historique").arg(colisId),
                 ApiResponse::setHeadersToken(getToken()), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        // Keeps the order of the reply, so the newest-first order is the server's and is not
        // enforced here.
        r.data = json::replyList<ColisHistorique>(body, "historique");
    };
    c.named = api::refusalStatuses();
    c.onNamed = api::readRefusal;
    co_return co_await api::run(std::move(c));
}
