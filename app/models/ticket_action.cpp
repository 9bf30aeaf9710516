#include "models/ticket_action.h"

TicketAction TicketAction::fromJson(json::Object o) {
    TicketAction r;
    read(r, o);
    return r;
}

void TicketAction::read(TicketAction &r, json::Object o) {
    // One pass over the members; a repeated key counts once, the last one.
    for (auto m : o) {
        const std::string_view k = m.key;
        const json::Element v = m.value;
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "agency_id") {
            r.agencyId = json::wholeNumberOf(v, k);
        } else if (k == "ticket_id") {
            r.ticketId = json::wholeNumberOf(v, k);
        } else if (k == "action_type") {
            r.actionType = json::textOf(v, k);
        } else if (k == "reason") {
            r.reason = json::textOf(v, k);
        } else if (k == "related_ticket_id") {
            r.relatedTicketId = json::wholeNumberOf(v, k);
        } else if (k == "created_at") {
            r.createdAt = json::textOf(v, k);
        }
    }
}
