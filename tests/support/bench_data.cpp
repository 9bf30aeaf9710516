/*
 * Writes clients, parcels and their dispatches with direct SQL inside one store write, committed
 * once at the end. Each value follows from the loop index, so two runs on equal stores insert the
 * same rows.
 */
#include "bench_data.hpp"

#include "clock.hpp"
#include "db.hpp"

#include <string>

namespace ovra::testsupport {

using namespace ovra::server;

void fillParcels(Store &store, std::int64_t agence, int count) {
    auto db = store.db();
    StoreWrite tx(store, *db);
    // Takes the first agency found other than the sender, and that row's company for the new rows.
    // The step is not checked, so a second agency must exist.
    auto &agences = db->prepare("SELECT id, societe_id FROM agences WHERE id <> ?");
    agences.with(agence);
    agences.step();
    std::int64_t dest = agences.i64(0), societe = agences.i64(1);
    agences.reset();
    for (int i = 0; i < 200; ++i)
        db->prepare("INSERT INTO clients(societe_id, name, telephone) VALUES (?, ?, ?)")
            .with(societe, "Client numéro " + std::to_string(i),
                  "05" + std::to_string(20000000 + i))
            .run();
    // Parcels name their parties as this lowest id plus 0 to 199, which counts on client ids
    // without gaps.
    auto &firstClient = db->prepare("SELECT MIN(id) FROM clients");
    firstClient.step();
    std::int64_t c0 = firstClient.i64(0);
    firstClient.reset();
    auto &trip = db->prepare("SELECT id FROM trips LIMIT 1");
    // With no trip the id is 0, and no parcel is then marked as sent.
    std::int64_t tripId = trip.step() ? trip.i64(0) : 0;
    trip.reset();
    for (int i = 0; i < count; ++i) {
        // Parcels 0, 3, 6 and so on. Sender and receiver offsets differ by 6i + 1, an odd number,
        // so modulo 200 they never meet: parcel 1 goes from offset 1 to offset 8.
        bool sent = tripId && i % 3 == 0;
        db->prepare("INSERT INTO colis(societe_id, reference, nature, contenu, nombre, envoye, "
                    "valeur, tarif, statut, "
                    "created_at, expediteur_id, destinataire_id, agence_depart_id, "
                    "agence_destination_id) "
                    "VALUES (?, ?, 'Carton', 'Vêtements et chaussures', 4, ?, 25000, 2500, ?, ?, "
                    "?, ?, ?, ?)")
            .with(societe, "REF" + std::to_string(1000000 + i), sent ? 4 : 0,
                  sent ? "sent" : "record", isoUtc(1'765'000'000 + i * 30), c0 + i % 200,
                  c0 + (i * 7 + 1) % 200, agence, dest)
            .run();
        if (sent) {
            std::int64_t colis = db->lastInsertId();
            // Two dispatches of 2 pieces add up to the 4 stored in envoye.
            for (int k = 1; k <= 2; ++k)
                db->prepare("INSERT INTO colis_departs(colis_id, trip_id, numero, "
                            "quantite_envoyee, send_date, "
                            "created_at) VALUES (?, ?, ?, 2, '15/12/2026', '2026-12-15T08:00:00Z')")
                    .with(colis, tripId, k)
                    .run();
        }
    }
    tx.commit();
}

} // namespace ovra::testsupport
