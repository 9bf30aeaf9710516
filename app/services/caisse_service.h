#pragma once
// The clerk's till and the payments taken at the counter.

#include "models/api_response.h"
#include "models/json.h"
#include "services/write_key.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

// How a parcel fee or a ticket price is paid: cash unless mobile money is chosen.
struct MoyenPaiement {
    bool mobileMoney = false;
    QString operateur;
    QString reference;
};

// A payment refused because the clerk has no open till (409 with "code":
// "caisse_requise"): the failed response holds this in `data`, the server's message in
// `error`.
struct CaisseRequise {};
bool isCaisseRequise(const ApiResponse &r);
// For the writes that take a payment: marks a 409 whose code is "caisse_requise".
void readCaisseRequise(ApiResponse &r, int status, json::Object body);

// data: std::optional<Caisse>, the caller's open till (blind form) or nothing.
QCoro::Task<ApiResponse> getMaCaisse();
// data: the opened Caisse (blind form). 409 (a till already open) and 422 (the float)
// give the server's message (a 422 its fields too).
QCoro::Task<ApiResponse> ouvrirCaisse(qint64 fondCentimes);
// data: the closed Caisse in full form. 403, 404 and 409 give the server's message.
QCoro::Task<ApiResponse> fermerCaisse(qint64 caisseId, qint64 compteCentimes,
                                      api::WriteKey key = api::WriteKey());
// data: the Caisse, blind or full as the server shows it to the caller.
QCoro::Task<ApiResponse> getCaisse(qint64 caisseId);
// Managers only. data: CaissesDuJour of the agency for that day (and every till still
// open).
QCoro::Task<ApiResponse> getCaissesAgence(QDate day);
