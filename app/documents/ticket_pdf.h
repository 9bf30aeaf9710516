#pragma once
// The passenger's ticket receipt: one A5 landscape page, or one narrow column on a
// thermal roll.

#include "models/ticket.h"
#include "models/user.h"
#include "platform/receipt_format.h"

#include <QByteArray>

#include <optional>

// Nothing when the user is absent or carries no agency, or the agency no company. `logo`:
// the bytes of the company logo (documentLogoPath); nothing or unreadable bytes print none.
// `format`: the A5 page, or a strip of an 80 mm or 58 mm roll as long as its content.
// `duplicata`: the receipt's print or share number; from 2 on, the receipt carries
// "DUPLICATA" in large letters and "DUPLICATA n° <number>" under the company's lines
// (0 and 1: the original).
std::optional<QByteArray> buildTicketPdf(const TicketVoyage &ticket,
                                         const std::optional<User> &user,
                                         const std::optional<QByteArray> &logo,
                                         ReceiptFormat format = ReceiptFormat::A5,
                                         int duplicata = 0);
