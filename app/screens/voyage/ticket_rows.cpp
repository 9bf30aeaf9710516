/*
 * Shows the tickets of one trip as painted rows. The model holds the whole list plus an index by
 * trip, and hands the base class just the positions that belong to the current trip. The delegate
 * turns a visible row back into its ticket through the model and draws it at a fixed height. The
 * button is only painted, not a widget, so its rectangle is also reported as a hit area.
 */
#include "screens/voyage/ticket_rows.h"

#include "platform/widgets/icons.h"
#include "platform/widgets/theme.h"

#include <QPainter>

namespace {

constexpr int kRowHeight = 122;
constexpr int kButtonHeight = 32;

// The stop, its town and the town's name can each be absent; whichever is missing, the result is
// an empty text.
QString cityOf(const std::optional<RouteStop> &s) {
    return s && s->ville && s->ville->name ? *s->ville->name : QString();
}

} // namespace

void TicketRowsModel::setTickets(QList<TicketVoyage> tickets) {
    m_tickets = std::move(tickets);
    // The index holds positions in m_tickets, so it is rebuilt after the new list is in place and
    // before rowsOf() is asked. The trip chosen earlier stays in force for the new list.
    m_index = TripTicketIndex(m_tickets);
    setKept(m_index.rowsOf(m_trip));
}

void TicketRowsModel::setTrip(std::optional<qint64> tripId) {
    m_trip = tripId;
    // Changing the trip only looks up other positions; the index depends on the list alone and
    // stays valid.
    setKept(m_index.rowsOf(m_trip));
}

// Here i is a position in the whole list, not a visible row, so it must not go through ticket(),
// which translates rows.
QString TicketRowsModel::rowText(int i) const {
    const TicketVoyage &t = m_tickets.at(i);
    return TicketRowDelegate::titleOf(t) + QStringLiteral(", ") + TicketRowDelegate::citiesOf(t);
}

TicketRowDelegate::TicketRowDelegate(const TicketRowsModel *model, QObject *parent)
    : RowDelegate(parent), m_model(model) {}

// A ticket without a customer reads "Inconnu - ": the name has a stand-by text, the phone number
// just stays empty.
QString TicketRowDelegate::titleOf(const TicketVoyage &t) {
    const QString name =
        t.customer && t.customer->name ? *t.customer->name : QStringLiteral("Inconnu");
    const QString phone =
        t.customer && t.customer->phoneNumber ? *t.customer->phoneNumber : QString();
    return name + QStringLiteral(" - ") + phone;
}

QString TicketRowDelegate::citiesOf(const TicketVoyage &t) {
    return cityOf(t.fromStop) + QStringLiteral(" → ") + cityOf(t.toStop);
}

QString TicketRowDelegate::whenOf(const TicketVoyage &t) {
    const QString date = t.trip && t.trip->departureDate ? *t.trip->departureDate : QString();
    const QString time = t.trip && t.trip->schedule && t.trip->schedule->departureTime
                             ? *t.trip->schedule->departureTime
                             : QString();
    return QStringLiteral("D/H : ") + date + QStringLiteral(" - ") + time;
}

QSize TicketRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    return {240, kRowHeight};
}

// Shared by paint() and hitAreas(), so the clickable area matches the drawn text. For a row with
// top 0 and height 122, bottom() is 121 and the button starts at 121 - 32 - 6 = 83.
QRect TicketRowDelegate::buttonRect(const QRect &row) const {
    return QRect(row.left() + 8, row.bottom() - kButtonHeight - 6, 110, kButtonHeight);
}

QList<RowDelegate::HitArea> TicketRowDelegate::hitAreas(const QStyleOptionViewItem &option,
                                                        const QModelIndex &) const {
    return {{kReportButton, buttonRect(option.rect)}};
}

void TicketRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    paintBackground(p, option);
    const TicketVoyage &t = m_model->ticket(index.row());
    const QRect r = option.rect.adjusted(16, 8, -16, 0);

    const QRect mark(r.right() - 28, r.top() + 14, 28, 28);
    const bool paid = t.statut == QLatin1String("paid");
    p->setFont(icons::font(28));
    p->setPen(paid ? palette::green : palette::orange);
    p->drawText(mark, Qt::AlignCenter, icons::glyph(QStringLiteral("check_circle")));

    // The text column ends 12 pixels before the mark. In a row 240 wide starting at 0, the mark
    // begins at 195 and w is 195 - 12 - 16 = 167.
    const int w = mark.left() - 12 - r.left();
    p->setFont(theme::font(theme::type::bodyLarge, QFont::DemiBold));
    p->setPen(palette::text);
    const QRect title(r.left(), r.top(), w, 22);
    p->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(titleOf(t), Qt::ElideRight, w));

    // The font is set before the metrics are taken, because the cities and the date line are both
    // measured with them.
    p->setFont(theme::font(theme::type::body));
    p->setPen(palette::grey800);
    // At most two lines for the cities; the second is cut with an ellipsis.
    const QFontMetrics fm = p->fontMetrics();
    const QString cities = citiesOf(t);
    QString first = cities, second;
    if (fm.horizontalAdvance(cities) > w) {
        // Drops characters from the end until the first line fits, then steps back to the last
        // blank so that no word is split. If "Dakar → Sa" is what fits of "Dakar → Saint-Louis",
        // the blank at 7 gives "Dakar →" and "Saint-Louis". Without a blank the cut stays inside
        // the word.
        int cut = int(cities.size());
        while (cut > 0 && fm.horizontalAdvance(cities.left(cut)) > w)
            --cut;
        const int blank = int(cities.left(cut).lastIndexOf(QLatin1Char(' ')));
        if (blank > 0) cut = blank;
        first = cities.left(cut);
        second = fm.elidedText(cities.mid(cut).trimmed(), Qt::ElideRight, w);
    }
    int y = title.bottom() + 4;
    p->drawText(QRect(r.left(), y, w, 18), Qt::AlignLeft | Qt::AlignVCenter, first);
    y += 18;
    if (!second.isEmpty()) {
        p->drawText(QRect(r.left(), y, w, 18), Qt::AlignLeft | Qt::AlignVCenter, second);
        y += 18;
    }
    p->setPen(palette::grey600);
    p->drawText(QRect(r.left(), y, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(whenOf(t), Qt::ElideRight, w));

    const QRect button = buttonRect(option.rect);
    p->setFont(theme::font(theme::type::body, QFont::DemiBold));
    p->setPen(palette::blue);
    p->drawText(button, Qt::AlignCenter, QStringLiteral("Repporter"));

    // The line separates two rows, so the last row gets none.
    p->setPen(QPen(palette::orange, 1));
    if (index.row() + 1 < m_model->rowCount())
        p->drawLine(option.rect.left() + 16, option.rect.bottom(), option.rect.right() - 16,
                    option.rect.bottom());
    p->restore();
}
