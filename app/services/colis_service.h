#pragma once

#include "models/api_response.h"
#include "services/caisse_service.h"
#include "services/write_key.h"

#include <QCoroTask>

#include <optional>

// data: QList<Colis> of the user's agency.
QCoro::Task<ApiResponse> getColis();
// data: the new Colis. A 400 may carry `name` and `client` (telephone registered under
// another name); a 409 gives the server's message, and CaisseRequise in `data` when the
// clerk has no open till. The payment members are sent only for mobile money.
QCoro::Task<ApiResponse> storeColis(QString expediteurName, QString expediteurTelephone,
                                    QString destinataireName, QString destinataireTelephone,
                                    qint64 agenceArriveeId, QString nature, double valeur,
                                    double tarif, QString contenu, qint64 nombre,
                                    api::WriteKey key = api::WriteKey(),
                                    MoyenPaiement paiement = MoyenPaiement());
// data: the updated Colis. A 409 gives the server's message, and CaisseRequise in `data`
// when the changed fee finds no open till of the user.
QCoro::Task<ApiResponse> updateColis(qint64 colisId, qint64 agenceArriveeId, QString nature,
                                     qint64 nombre, double valeur, double tarif,
                                     api::WriteKey key = api::WriteKey());

// The journey at the destination. Refusals (403, 404, 409, 422, 429) give the reply's
// "message"; a 422 fills `fieldErrors` too.

// data: QList<Colis> coming to the user's agency (sent, in transit or arrived), newest
// first.
QCoro::Task<ApiResponse> getArrivages();
// Marks the parcel arrived with the pieces received (nothing: all pieces sent).
// data: the updated Colis.
QCoro::Task<ApiResponse> arriverColis(qint64 colisId, std::optional<qint64> recu,
                                      api::WriteKey key = api::WriteKey());
// How the receiver proves who he is: the pickup code, or (managers only) the number of
// an identity document.
enum class RemisePreuve { Code, Piece };
// Hands the parcel to `nom`. data: the updated Colis.
QCoro::Task<ApiResponse> remettreColis(qint64 colisId, QString nom, RemisePreuve preuve,
                                       QString valeur, api::WriteKey key = api::WriteKey());
// data: the updated Colis.
QCoro::Task<ApiResponse> annulerColis(qint64 colisId, QString motif,
                                      api::WriteKey key = api::WriteKey());
// data: QList<ColisHistorique>, newest first.
QCoro::Task<ApiResponse> getHistorique(qint64 colisId);
