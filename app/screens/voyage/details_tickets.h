#pragma once

#include "models/ticket.h"
#include "platform/receipt_format.h"
#include "services/impression_service.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class AsyncPage;
class QPushButton;

// One ticket of the company's list, with its receipt to print or share.
class DetailsTicketsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DetailsTicketsScreen(qint64 ticketId, QWidget *parent = nullptr);

    qint64 ticketId() const { return m_ticketId; }
    AsyncPage *page() const { return m_page; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *shareButton() const { return m_share; }

    QCoro::Task<void> _printTicket();
    QCoro::Task<void> _shareTicket();

private:
    QWidget *buildContent(const TicketVoyage &t);
    // The receipt of the ticket as the list holds it now, counted with the server as
    // printed or shared; nothing when the list, the ticket or the signed-in company is
    // not there, or when the counter failed (its error then shown). Printed on the
    // chosen paper; the shared file is always the A5 page.
    // The ticket of this screen in the held list; nothing when it is not (or no longer) there.
    std::optional<TicketVoyage> heldTicket() const;
    // The receipt as the dialogs are shown it, before anything is counted.
    QCoro::Task<std::optional<QByteArray>> uncountedReceipt(ReceiptFormat format);
    QCoro::Task<std::optional<QByteArray>> receipt(ImpressionSupport support, ReceiptFormat format);

    qint64 m_ticketId;
    AsyncPage *m_page = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_share = nullptr;
};
