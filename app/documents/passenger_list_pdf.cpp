/*
 * Builds the passenger list of a trip: a title, two columns of trip details and a table with one
 * row per ticket, in the order given. It refuses no trip itself: absent data prints as a blank or
 * as "N/D", and an empty result can only be one passed on from renderFlow.
 */
#include "documents/passenger_list_pdf.h"

using namespace pdf;

namespace {

constexpr Color kHeadingFill = Color::argb(0xFFE0E0E0);

// Covers an absent text only. The object that holds it has to be tested first, as the callers do
// for schedule, route, bus, customer and stop.
QString orEmpty(const std::optional<QString> &v) {
    return v.value_or(QString());
}

} // namespace

std::optional<QByteArray> generatePassengerListPdf(const Trip &trip,
                                                   const QList<TicketVoyage> &tickets,
                                                   const PageFormat &format) {
    const TextStyle base;
    const TextStyle heading{12, true, kBlack, 0};
    const TextStyle body{10, false, kBlack, 0};
    const auto &bus = trip.bus;

    // An absent driver or convoyor shows "N/D", while other missing details leave just their
    // label.
    NodeP details = row(
        {column({text(QStringLiteral("Date : ") + orEmpty(trip.departureDate), base),
                 text(QStringLiteral("Horaire : ") +
                          (trip.schedule ? orEmpty(trip.schedule->departureTime) : QString()),
                      base),
                 text(QStringLiteral("Route : ") +
                          (trip.route ? orEmpty(trip.route->name) : QString()),
                      base)}),
         column(
             {text(QStringLiteral("Chauffeur : ") + trip.driver.value_or(QStringLiteral("N/D")),
                   base),
              text(QStringLiteral("Convoyeur : ") + trip.convoyor.value_or(QStringLiteral("N/D")),
                   base),
              text(QStringLiteral("Bus : ") + (bus ? orEmpty(bus->registrationNo) : QString()) +
                       QStringLiteral(" - ") + (bus ? orEmpty(bus->model) : QString()),
                   base)})},
        MainAlign::SpaceBetween, CrossAlign::Start);

    std::vector<TableRow> rows;
    rows.reserve(size_t(tickets.size()) + 1);
    // The fifth heading is empty on purpose: its column takes the boarding mark.
    rows.push_back({{text(QStringLiteral("N°"), heading), text(QStringLiteral("Nom"), heading),
                     text(QStringLiteral("Téléphone"), heading),
                     text(QStringLiteral("Destination"), heading), text(QString(), heading)},
                    kHeadingFill});
    // Numbers the rows from 1 by their place in the list; nothing in the ticket supplies it.
    int n = 0;
    for (const TicketVoyage &t : tickets) {
        const auto &c = t.customer;
        const auto &to = t.toStop;
        rows.push_back(
            {{text(QString::number(++n), body), text(c ? orEmpty(c->name) : QString(), body),
              text(c ? orEmpty(c->phoneNumber) : QString(), body),
              text(to && to->ville ? orEmpty(to->ville->name) : QString(), body),
              // Ticked by the boarding check; left blank for a pen otherwise.
              text(t.embarqueLe ? QStringLiteral("À bord") : QString(), body)},
             std::nullopt});
    }
    TableStyle grid;
    grid.borderWidth = 1;
    grid.cellPadding = Insets::all(5);
    grid.scaleContent = false;
    // Five columns, to match the five cells of each row.
    std::vector<TableColumn> cols(5, TableColumn::content());

    return renderFlow(format,
                      {text(QStringLiteral("Liste des voyageurs"), TextStyle{18, true}), vgap(8),
                       details, vgap(20), table(cols, std::move(rows), grid, 1, true)});
}
