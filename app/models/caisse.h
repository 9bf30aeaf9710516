#pragma once
// A clerk's till: opened with a float, closed with the counted cash. The server keeps
// every amount in centimes and writes francs on the wire; the till keeps centimes.

#include "models/json.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

struct CaisseTotaux {
    qint64 especes = 0, mobileMoney = 0, colis = 0, voyage = 0, total = 0; // centimes
};

struct Caisse {
    qint64 id = 0;
    std::optional<qint64> numero;
    QString statut; // "ouverte" | "fermee"
    qint64 agenceId = 0;
    QString agenceName;
    qint64 userId = 0;
    QString userName, userUsername;
    QString ouverteLe, fermeeLe; // as sent; fermeeLe empty when open
    qint64 fond = 0;             // centimes
    bool full = false;           // the reply held the totals (not the owner's blind form)
    qint64 operations = 0;
    CaisseTotaux totaux;
    qint64 attendu = 0;
    std::optional<qint64> compte, ecart;
    QString fermeeParName; // empty when not closed
    bool fermeeParGerant = false;
    bool ouverte() const { return statut == QLatin1String("ouverte"); }
};

// The till of a reply's "caisse" member: null gives nothing. Like every record reader it
// throws json::JsonReadError on a malformed till (no id, a status other than "ouverte" or
// "fermee", a value of the wrong type, an amount that is not a number of centimes), so
// that the endpoint reports a communication failure.
std::optional<Caisse> caisseFromJson(json::Element e);
std::optional<Caisse> caisseFromJson(json::Object o);

// The five sums of a "totaux" object; absent members read as 0.
CaisseTotaux caisseTotauxFromJson(json::Object o);

// The reply of GET /api/caisses/agence: the day's tills and their sums.
struct CaissesDuJour {
    QList<Caisse> caisses;
    CaisseTotaux totaux;
};
// Throws json::JsonReadError when "caisses" is not a list of tills or "totaux" not an
// object (an absent "totaux" reads as zeros).
CaissesDuJour caissesDuJourFromJson(json::Object body);

// A wire amount in francs (a JSON number, with or without a fraction, or its decimal
// text "2500.50", "1e3") to centimes, exactly: the digits are read as text, never
// rounded through a double. Nothing for null, a text that is not a decimal number, a
// fraction finer than a centime or an amount beyond 64 bits of centimes.
std::optional<qint64> centimesFromWire(json::Element e);
std::optional<qint64> centimesFromWire(QStringView text);
// Centimes as francs for a request body: 1000000 -> "10000", 250050 -> "2500.5",
// -5 -> "-0.05".
QString centimesToWire(qint64 centimes);
// As the screens write amounts: "#,##0" in fr_FR and " FCFA" ("10 000 FCFA", the group
// separator being the locale's); a fraction only when not whole ("2 500,50 FCFA").
QString formatCentimesFcfa(qint64 centimes);
