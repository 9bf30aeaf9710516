/*
 * Reads one step of a parcel's history member by member, in whatever order they come.
 */
#include "models/colis_historique.h"

ColisHistorique ColisHistorique::fromJson(json::Object o) { return json::record<ColisHistorique>(o); }

void ColisHistorique::read(ColisHistorique &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "at") {
            r.at = json::textOf(v, k);
        } else if (k == "action") {
            r.action = json::textOf(v, k);
        } else if (readWhoAndWhere(r, k, v)) {
        } else if (k == "details") {
            // Called only for its throw: a list or a number fails the whole record.
            if (!v.is_null()) json::asObject(v); // an object or nothing
            // A deep copy, so it outlives the parsed reply.
            r.details = json::toWriter(v);
        }
    }
}
