/*
 * Lets the user pick one client from those whose telephone number contains a given text. The full
 * list and the text go into a filtered model, and the sheet builds its badge, its list or its
 * empty notice from that model's row count. A chosen row travels back as an index into the
 * unfiltered list, not as a client, and the coroutine that opened the sheet looks the client up in
 * its own copy. Both copies must therefore keep the same order. An empty result stands for a
 * dismissed sheet as well as for a failed read of the known clients.
 */
#include "screens/colis/home-colis/client_selector_sheet.h"

#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/theme.h"
#include "providers/clients_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Shared by the delegate's size hint and the list height computed in the constructor; a row of
// another height would make the list cut rows or leave a gap.
constexpr int kRowHeight = 64;

// Only a missing name gets the fallback; a name that is present but empty is returned empty.
QString nameOf(const Clients &c) {
    return c.name ? *c.name : QStringLiteral("Sans nom");
}
QString phoneOf(const Clients &c) {
    return c.phoneNumber ? *c.phoneNumber : QStringLiteral("—");
}

// Avatar with the initials, name over telephone, a chevron; thin lines between rows.
class ClientDelegate : public RowDelegate {
public:
    // The model is borrowed and read at paint time, so it must outlive the delegate. It has to be
    // the model set on the view, since rows are looked up by the view's index.
    ClientDelegate(const RecordListModel<Clients> *model, bool initials, QObject *parent)
        : RowDelegate(parent), m_model(model), m_initials(initials) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        return {200, kRowHeight};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        // The painter is shared between rows, so the pen, brush and fonts set here are restored at
        // the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        paintBackground(p, option);
        const Clients &c = m_model->record(index.row());
        const QRect r = option.rect.adjusted(16, 0, -16, 0);
        const QRect avatar(r.left(), r.center().y() - 20, 40, 40);
        QColor fill = palette::blue;
        fill.setAlpha(38);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawEllipse(avatar);
        p->setPen(palette::darkBlue);
        if (m_initials) {
            p->setFont(theme::font(theme::type::body, QFont::Bold));
            p->drawText(avatar, Qt::AlignCenter, clientInitials(c.name));
        } else {
            p->setFont(icons::font(24));
            p->drawText(avatar, Qt::AlignCenter, icons::glyph(QStringLiteral("person")));
        }

        const QRect chevron(r.right() - 24, r.top(), 24, r.height());
        p->setFont(icons::font(24));
        p->setPen(palette::grey400);
        p->drawText(chevron, Qt::AlignCenter, icons::glyph(QStringLiteral("chevron_right")));

        // The text takes what the avatar and chevron leave. In a row 400 wide starting at 0, the
        // avatar ends at 55, x is 69, the chevron starts at 359 and w is 282; longer text is
        // elided to that width.
        const int x = avatar.right() + 14;
        const int w = chevron.left() - 8 - x;
        // Two bands of 22 pixels meet at the middle of a 64 pixel row, leaving 10 above and below.
        const QRect top(x, r.top() + 10, w, r.height() / 2 - 10);
        const QRect bottom(x, r.top() + r.height() / 2, w, r.height() / 2 - 10);
        p->setFont(theme::font(theme::type::bodyLarge, QFont::DemiBold));
        p->setPen(palette::text);
        p->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(nameOf(c), Qt::ElideRight, w));
        p->setFont(theme::font(theme::type::body));
        p->setPen(palette::grey600);
        p->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(phoneOf(c), Qt::ElideRight, w));
        // The last row has no separator; the others start theirs under the text, not under the
        // avatar.
        if (index.row() + 1 < m_model->rowCount()) {
            p->setPen(palette::grey300);
            p->drawLine(x, option.rect.bottom(), option.rect.right() - 16, option.rect.bottom());
        }
        p->restore();
    }

private:
    const RecordListModel<Clients> *m_model;
    bool m_initials;
};

} // namespace

// Takes the first letters of the first two words, split on the space character only: "jean dupont"
// gives "JD", "Jean" gives "J", and a third word is ignored. A missing, empty or blank name gives
// "?".
QString clientInitials(const std::optional<QString> &name) {
    if (!name || name->isEmpty()) return QStringLiteral("?");
    const QString trimmed = name->trimmed();
    const QStringList parts = trimmed.split(QLatin1Char(' '));
    // Two blanks in a row leave an empty second word: the first letter alone then.
    if (parts.size() < 2 || parts.at(1).isEmpty() || parts.at(0).isEmpty())
        return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
    return (parts.at(0).left(1) + parts.at(1).left(1)).toUpper();
}

// The predicate owns its text, so it can be kept after the caller's string is gone. The match is
// literal: "7712" does not find "77 12". A client without a number never matches, while an empty
// text matches every client that has one.
std::function<bool(const Clients &)> phoneContains(QString text) {
    return [text = std::move(text)](const Clients &c) {
        return c.phoneNumber && c.phoneNumber->contains(text, Qt::CaseSensitive);
    };
}

ClientSelectorSheet::ClientSelectorSheet(QList<Clients> clients, const QString &text,
                                         int maxListHeight, QWidget *parent,
                                         const ClientSheetLook &look)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ClientSelectorSheet"));
    m_model = new RecordListModel<Clients>(
        [](const Clients &c) { return nameOf(c) + QStringLiteral(", ") + phoneOf(c); }, this);
    // Filter and records must both be in place before the row count is read for the badge, the
    // empty notice and the list height.
    m_model->setFilter(phoneContains(text));
    m_model->setRecords(std::move(clients));

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 0, 16, 16);
    col->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(icons::label(QStringLiteral("search"), 22, palette::blue));
    auto *title = new QLabel(QStringLiteral("Clients trouvés"));
    title->setFont(theme::font(theme::type::title, QFont::Bold));
    head->addWidget(title);
    auto *badge = new QLabel(QString::number(m_model->rowCount()));
    badge->setObjectName(QStringLiteral("countBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(28);
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 8px;"
                       "font-weight: bold;")
            .arg(palette::blue.name()));
    head->addWidget(badge);
    head->addStretch();
    col->addLayout(head);

    // With no match the constructor ends here, so no list exists and no row can be chosen.
    if (m_model->rowCount() == 0) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("noClient"));
        auto *e = new QVBoxLayout(empty);
        e->setContentsMargins(0, 24, 0, 24);
        e->addWidget(icons::label(QStringLiteral("search_off"), 48, palette::grey400), 0,
                     Qt::AlignHCenter);
        auto *l = new QLabel(look.emptyText);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(palette::grey600.name())
                             .arg(theme::type::bodyLarge));
        e->addWidget(l);
        col->addWidget(empty);
        return;
    }
    m_list = new RecordListView;
    m_list->setObjectName(QStringLiteral("clientList"));
    m_list->setModel(m_model);
    m_list->setRowDelegate(new ClientDelegate(m_model, look.initials, m_list));
    // Three matches give 192 pixels; ten would need 640 and are capped at maxListHeight. One full
    // row is kept even when that cap is below 64.
    m_list->setFixedHeight(
        std::max(kRowHeight, std::min(m_model->rowCount() * kRowHeight, maxListHeight)));
    // Row 0 exists here because the empty case has already returned.
    m_list->setCurrentIndex(m_model->index(0));
    connect(m_list, &RecordListView::opened, this, &ClientSelectorSheet::choose);
    col->addWidget(m_list);
    // Focus given to the sheet goes to the list, so the keyboard acts on the rows.
    setFocusProxy(m_list);
}

int ClientSelectorSheet::matchCount() const {
    return m_model->rowCount();
}

// The row counts matches only, so it is mapped back before the sheet closes: if clients 1 and 4
// match, row 1 returns 4.
void ClientSelectorSheet::choose(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    BottomSheet::finish(this, m_model->sourceIndex(row));
}

// The list, text and look are taken by value because the coroutine suspends while the sheet is
// open, and the list is read again afterwards.
QCoro::Task<std::optional<Clients>> showClientSelectorSheet(QWidget *context,
                                                            QList<Clients> clients, QString text,
                                                            ClientSheetLook look) {
    const int maxHeight = int(context->window()->height() * 0.4);
    // The clients are copied, not moved, into the sheet: the returned index is resolved against
    // this list.
    auto *sheet = new ClientSelectorSheet(clients, text, maxHeight, nullptr, look);
    SheetOptions opt;
    opt.title = QStringLiteral("Clients trouvés");
    const std::optional<QVariant> picked = co_await showBottomSheet(context, sheet, opt);
    // A sheet closed without a choice, or with a result that is not a number, yields no client.
    if (!picked || !picked->canConvert<int>()) co_return std::nullopt;
    const int i = picked->toInt();
    if (i < 0 || i >= clients.size()) co_return std::nullopt;
    co_return clients.at(i);
}

// Searches the clients the provider holds. If it has no value yet, the sheet still opens, with its
// empty notice; if the read throws an AsyncError, no sheet is shown and the caller gets the same
// empty result as for a dismissal.
QCoro::Task<std::optional<Clients>> pickKnownClient(QWidget *context, QString text,
                                                    ClientSheetLook look) {
    QList<Clients> clients;
    try {
        clients = clientProvider().read().value_or(QList<Clients>());
    } catch (const AsyncError &) {
        co_return std::nullopt;
    }
    co_return co_await showClientSelectorSheet(context, std::move(clients), std::move(text),
                                               std::move(look));
}
