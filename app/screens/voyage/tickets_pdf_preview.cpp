/*
 * Shows the passenger list of a trip as a printable preview and opens the boarding check from it.
 * The screen keeps its own trip and tickets, and the preview's builder reads them each time it
 * runs. When the boarding screen reports a ticket, the copy held here is replaced and the preview
 * is rebuilt, so the two steps must stay in that order.
 */
#include "screens/voyage/tickets_pdf_preview.h"

#include "documents/passenger_list_pdf.h"
#include "platform/pdf/pdf_preview.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/screen_stack.h"
#include "screens/constants.h"
#include "screens/voyage/embarquement.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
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
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(12, 8, 12, 8);
    actions->addStretch(1);
    auto *boarding = buttons::outlined(QStringLiteral("Embarquement"), QStringLiteral("how_to_reg"), palette::blue);
    boarding->setObjectName(QStringLiteral("boardingButton"));
    boarding->setToolTip(QStringLiteral("Contrôler les billets à la montée (Ctrl+E)"));
    buttons::bindKeys(boarding, QKeySequence(Qt::CTRL | Qt::Key_E));
    actions->addWidget(boarding);
    outer->addLayout(actions);
    // The stack is looked up at the click, as the screen is not yet on one while it is being
    // constructed.
    connect(boarding, &QPushButton::clicked, this, [this] {
        ScreenStack *stack = ScreenStack::of(this);
        if (!stack) return;
        auto *check = new EmbarquementScreen(m_trip, m_tickets);
        // The printed list marks who is on board.
        connect(check, &EmbarquementScreen::boarded, this, [this](const TicketVoyage &t) {
            // Tickets are matched by id and replaced whole, in place, so the order of the list
            // does not change. A ticket whose id is not in the list alters nothing.
            for (TicketVoyage &mine : m_tickets)
                if (mine.id == t.id) mine = t;
            m_preview->rebuild();
        });
        stack->push(check);
    });
    m_preview->setObjectName(QStringLiteral("passengerListPreview"));
    m_preview->setJobName(QStringLiteral("Liste des voyageurs"));
    m_preview->setShareFileName(QStringLiteral("document.pdf"));
    outer->addWidget(m_preview, 1);
    // Built anew for each paper and orientation.
    m_preview->setBuilder([this](const pdf::PageFormat &format) {
        docui::PreviewResult r;
        r.bytes = generatePassengerListPdf(m_trip, m_tickets, format);
        // Without bytes there is no document to show, so the preview is given a message instead.
        if (!r.bytes)
            r.error = QStringLiteral("La liste des voyageurs n'a pas pu être construite.");
        return r;
    });
}
