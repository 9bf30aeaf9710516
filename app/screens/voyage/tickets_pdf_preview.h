#pragma once

#include "models/ticket.h"
#include "models/trip.h"

#include <QList>
#include <QWidget>

namespace docui {
class PdfPreview;
}

// The passenger list of a trip in the print preview, on A4 or Letter.
class TicketsPdfPreviewScreen : public QWidget {
    Q_OBJECT
public:
    TicketsPdfPreviewScreen(Trip trip, QList<TicketVoyage> tickets, QWidget *parent = nullptr);

    docui::PdfPreview *preview() const { return m_preview; }
    const QList<TicketVoyage> &tickets() const { return m_tickets; }

private:
    Trip m_trip;
    QList<TicketVoyage> m_tickets;
    docui::PdfPreview *m_preview;
};
