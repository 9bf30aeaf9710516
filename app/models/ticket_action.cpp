#include "models/ticket_action.h"

TicketAction TicketAction::fromJson(json::Object o) {
    TicketAction r;
    r.id = json::wholeNumber(o, "id");
    r.agencyId = json::wholeNumber(o, "agency_id");
    r.ticketId = json::wholeNumber(o, "ticket_id");
    r.actionType = json::text(o, "action_type");
    r.reason = json::text(o, "reason");
    r.relatedTicketId = json::wholeNumber(o, "related_ticket_id");
    r.createdAt = json::text(o, "created_at");
    return r;
}
