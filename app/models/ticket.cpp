/*
 * Fills a ticket from a JSON object key by key, including its customer, trip, two stops and list
 * of actions, and hashes tickets to match their equality by id.
 */
#include "models/ticket.h"

TicketVoyage TicketVoyage::fromJson(json::Object o) { return json::record<TicketVoyage>(o); }

void TicketVoyage::read(TicketVoyage &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "agency_id") {
            r.agencyId = json::wholeNumberOf(v, k);
        } else if (k == "seat_number") {
            r.seatNumber = json::textOf(v, k);
        } else if (k == "price") {
            // Unlike the other texts, price is not optional: in a fresh record without this key it
            // stays the text "null" set in the header.
            r.price = json::textForm(v);
        } else if (k == "previous_ticket_id") {
            r.previousTicketId = json::wholeNumberOf(v, k);
        } else if (k == "statut") {
            r.statut = json::textOf(v, k);
        } else if (k == "created_at") {
            r.createdAt = json::textOf(v, k);
        } else if (k == "customer") {
            json::readNested(r.customer, v);
        } else if (k == "trip") {
            json::readNested(r.trip, v);
        } else if (k == "from_stop") {
            json::readNested(r.fromStop, v);
        } else if (k == "to_stop") {
            json::readNested(r.toStop, v);
        } else if (k == "embarque_le") {
            r.embarqueLe = json::textOf(v, k);
        } else if (k == "code_billet") {
            r.codeBillet = json::textOf(v, k);
        } else if (k == "ticket_actions") {
            json::readList(r.ticketActions, v, k);
        }
    }
}

size_t qHash(const TicketVoyage &t, size_t seed) noexcept {
    // Must follow operator==, which compares ids alone. Two tickets without an id are equal, so
    // they need the same hash, here that of 0.
    return t.id ? qHash(*t.id, seed) : qHash(0, seed);
}
