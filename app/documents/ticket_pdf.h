#pragma once
// The passenger's ticket receipt: one A5 landscape page.

#include "models/ticket.h"
#include "models/user.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

// Fetches the company logo, then builds the receipt. Nothing when the user is absent or
// carries no agency, or the agency no company.
QCoro::Task<std::optional<QByteArray>> generateTicketPdf(TicketVoyage ticket,
                                                         std::optional<User> user);

std::optional<QByteArray> buildTicketPdf(const TicketVoyage &ticket,
                                         const std::optional<User> &user,
                                         const std::optional<QByteArray> &logo);
