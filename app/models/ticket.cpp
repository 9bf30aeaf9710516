#include "models/ticket.h"

TicketVoyage TicketVoyage::fromJson(json::Object o) {
    TicketVoyage r;
    r.id = json::wholeNumber(o, "id");
    r.agencyId = json::wholeNumber(o, "agency_id");
    r.seatNumber = json::text(o, "seat_number");
    r.price = json::textForm(o, "price");
    r.previousTicketId = json::wholeNumber(o, "previous_ticket_id");
    r.statut = json::text(o, "statut");
    r.createdAt = json::text(o, "created_at");
    r.customer = json::nested<Clients>(o, "customer");
    r.trip = json::nested<Trip>(o, "trip");
    r.fromStop = json::nested<RouteStop>(o, "from_stop");
    r.toStop = json::nested<RouteStop>(o, "to_stop");
    r.ticketActions = json::list<TicketAction>(o, "ticket_actions");
    return r;
}

size_t qHash(const TicketVoyage &t, size_t seed) noexcept {
    return t.id ? qHash(*t.id, seed) : qHash(0, seed);
}
