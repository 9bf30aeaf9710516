#pragma once
// The passenger's ticket receipt: one A5 landscape page.

#include "models/ticket.h"
#include "models/user.h"

#include <QByteArray>

#include <optional>

// Nothing when the user is absent or carries no agency, or the agency no company. `logo`:
// the bytes of the company logo (documentLogoPath); nothing or unreadable bytes print none.
std::optional<QByteArray> buildTicketPdf(const TicketVoyage &ticket,
                                         const std::optional<User> &user,
                                         const std::optional<QByteArray> &logo);
