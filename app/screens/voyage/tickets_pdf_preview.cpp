#include "screens/voyage/tickets_pdf_preview.h"

#include "documents/passenger_list_pdf.h"
#include "platform/pdf/pdf_preview.h"
#include "platform/widgets/app_bar.h"

#include <QVBoxLayout>

TicketsPdfPreviewScreen::TicketsPdfPreviewScreen(Trip trip, QList<TicketVoyage> tickets,
                                                 QWidget *parent)
    : QWidget(parent), m_trip(std::move(trip)), m_tickets(std::move(tickets)),
      m_preview(new docui::PdfPreview) {
    setObjectName(QStringLiteral("TicketsPdfPreviewScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    AppBar::Style style;
    style.centerTitle = true;
    outer->addWidget(new AppBar(QStringLiteral("Imprimer la liste"), true, style));
    m_preview->setObjectName(QStringLiteral("passengerListPreview"));
    m_preview->setJobName(QStringLiteral("Liste des voyageurs"));
    m_preview->setShareFileName(QStringLiteral("document.pdf"));
    outer->addWidget(m_preview, 1);
    // Built anew for each paper and orientation.
    m_preview->setBuilder([this](const pdf::PageFormat &format) {
        docui::PreviewResult r;
        r.bytes = generatePassengerListPdf(m_trip, m_tickets, format);
        if (!r.bytes)
            r.error = QStringLiteral("La liste des voyageurs n'a pas pu être construite.");
        return r;
    });
}
