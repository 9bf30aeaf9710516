/*
 * Fills one ticket action from a JSON object, in whatever order its keys come. Keys not listed are
 * passed over, and fields whose key is missing keep their value, so a fresh record shows them as
 * absent.
 */
#include "models/ticket_action.h"

TicketAction TicketAction::fromJson(json::Object o) { return json::record<TicketAction>(o); }

void TicketAction::read(TicketAction &r, json::Object o) {
    for (auto [k, v] : o) {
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
