#pragma once
// The passenger list of a trip on a chosen paper: a heading, the trip's details and one
// table row per ticket, the table's heading row repeated on every page.

#include "models/ticket.h"
#include "models/trip.h"
#include "platform/pdf/pdf_document.h"

#include <QByteArray>
#include <QList>

#include <optional>

std::optional<QByteArray> generatePassengerListPdf(const Trip &trip,
                                                   const QList<TicketVoyage> &tickets,
                                                   const pdf::PageFormat &format);
