/*
 * Builds the parcel, bus, route and trip lists as UTF-8 JSON bodies that refer to one another by
 * id. Shipments in colis() name trips 31 and 32, and trips() names route 11, schedules 21 and 22
 * and buses 1 and 2, so an id changed in one list must change in the others. Dates come from the
 * local clock at each call, so bodies built on either side of midnight differ.
 */
#pragma once
// A small agency for the parcel list, the dispatch sheet and the link sheet: parcels in
// every status, two buses sharing a registration, one route, today's trips.

#include <QByteArray>
#include <QDate>
#include <QString>

namespace envoisfx {

inline QString today() { return QDate::currentDate().toString(Qt::ISODate); }

inline QByteArray colis() {
    const QString d = today();
    auto agency = [](int id, const char *name, const char *city) {
        return QStringLiteral(R"({"id":%1,"name":"%2","city":"%3"})").arg(id).arg(QString::fromUtf8(name), QString::fromUtf8(city));
    };
    const QString from = agency(1, "Adjamé Gare", "Abidjan");
    const QString bouake = agency(5, "Bouaké Centre", "Bouaké");
    const QString korhogo = agency(7, "Korhogo Nord", "Korhogo");
    auto one = [&](int id, const char *ref, const char *statut, int nombre, const QString &created, const char *sender,
                   const char *phone, const char *receiver, const QString &dest, const QString &envoies) {
        // Each arg() call fills the lowest-numbered markers still left, so the calls must keep the
        // order %1 to %12. The first sets %1 in both places, the parcel's id and the sender's; the
        // receiver gets id + 100. An empty created becomes a bare null, other text is quoted.
        return QStringLiteral(R"({"id":%1,"reference":"%2","statut":"%3","nombre":%4,"nature":"Carton","valeur":"15000","tarif":"2500",)"
                              R"("created_at":%5,"expediteur":{"id":%1,"name":"%6","telephone":"%7"},)"
                              R"("destinataire":{"id":%8,"name":"%9","telephone":"0102030405"},)"
                              R"("agence_depart":%10,"agence_destination":%11,"envoies":%12})")
            .arg(id)
            .arg(QString::fromUtf8(ref), QString::fromUtf8(statut))
            .arg(nombre)
            .arg(created.isEmpty() ? QStringLiteral("null") : QStringLiteral("\"%1\"").arg(created))
            .arg(QString::fromUtf8(sender), QString::fromUtf8(phone))
            .arg(id + 100)
            .arg(QString::fromUtf8(receiver), from, dest, envoies);
    };
    const QString t = d + QStringLiteral("T%1:00.000000Z");
    // Parcel 2 has 3 + 2 = 5 of its 10 pieces sent, in two shipments on one trip; 3 and 4 are sent
    // whole. Edge cases are a lower-case reference (3), a null creation date (4) and one that does
    // not parse (6).
    const QString list = QStringList{
        one(1, "OVR-A1001", "record", 4, t.arg("08:05"), "Awa Koné", "0790012345", "Yao Kouassi", bouake, "[]"),
        one(2, "OVR-A1002", "partially_sent", 10, t.arg("08:40"), "Koffi N'Guessan", "0505223344", "Mariam Traoré",
            korhogo,
            R"([{"id":1,"trip_id":31,"quantite_envoyee":3},{"id":2,"trip_id":31,"quantite_envoyee":2}])"),
        one(3, "ovr-b2001", "sent", 2, t.arg("07:15"), "Seydou Ouattara", "0101667788", "Fatou Bamba", bouake,
            R"([{"id":3,"trip_id":31,"quantite_envoyee":2}])"),
        one(4, "OVR-B2002", "sent", 6, QString(), "Jean-Marc Kouadio", "0505889900", "Awa Diabaté", korhogo,
            R"([{"id":4,"trip_id":32,"quantite_envoyee":6}])"),
        one(5, "OVR-C3001", "delivered", 1, t.arg("06:00"), "Didier Yapi", "0101223355", "Aya Koné", bouake, "[]"),
        one(6, "OVR-A1003", "record", 1, QStringLiteral("pas une date"), "Clarisse Gnagne", "0505112244",
            "Ibrahim Coulibaly", korhogo, "[]"),
    }.join(',');
    return (QStringLiteral(R"({"colis":[)") + list + QStringLiteral("]}")).toUtf8();
}

// Bus 3 has the registration of bus 1 but no trip in trips(), so only the id tells them apart; bus
// 4 has a null registration.
inline QByteArray buses() {
    return R"({"bus":[{"id":1,"registration_no":"AB-5002-CI"},{"id":2,"registration_no":"AB-7003-CI"},
      {"id":3,"registration_no":"AB-5002-CI"},{"id":4,"registration_no":null}]})";
}

inline QByteArray routes() {
    return R"({"routes":[{"id":11,"name":"Abidjan - Bouaké","horaires":[{"id":21,"departure_time":"06:00","is_active":1},
      {"id":22,"departure_time":"14:00","is_active":1}]}]})";
}

// Departure dates take three forms: on 5 March 2026 trip 31 has 05/03/2026 and trip 32 has
// 2026-03-05, while trip 33 has a past date in words. Trips 31 and 33 share route, schedule and
// bus, so only id and date separate them.
inline QByteArray trips() {
    const QString dmy = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    return QStringLiteral(R"({"trips":[
      {"id":31,"departure_date":"%1","route":{"id":11,"name":"Abidjan - Bouaké"},"schedule":{"id":21,"departure_time":"06:00"},"bus":{"id":1,"registration_no":"AB-5002-CI"}},
      {"id":32,"departure_date":"%2","route":{"id":11,"name":"Abidjan - Bouaké"},"schedule":{"id":22,"departure_time":"14:00"},"bus":{"id":2,"registration_no":"AB-7003-CI"}},
      {"id":33,"departure_date":"1 mars 2020","route":{"id":11,"name":"Abidjan - Bouaké"},"schedule":{"id":21,"departure_time":"06:00"},"bus":{"id":1,"registration_no":"AB-5002-CI"}}]})")
        .arg(dmy, today())
        .toUtf8();
}

} // namespace envoisfx
