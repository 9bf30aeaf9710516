/*
 * Shows one parcel in full and lets the user modify, print or share it. The page callback runs
 * again at each change of the parcel lists, finds the parcel by its id, keeps a copy in _colis,
 * refreshes the pinned header and has the cards rebuilt from that copy. The buttons work on _colis
 * and do nothing until a parcel has been found. Printing and sharing are coroutines that copy what
 * they need before waiting, then check that the screen is still mounted before touching it.
 */
#include "screens/colis/details_envoi.h"

#include "platform/company_clock.h"
#include "platform/formats.h"
#include "platform/pdf/file_saver.h"
#include "platform/pdf/print_service.h"
#include "platform/settings.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/card.h"
#include "platform/widgets/elided_label.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/screen_stack.h"
#include "figures/arrivages_rows.h"
#include "providers/arrivages_provider.h"
#include "providers/colis_provider.h"
#include "providers/provider_container.h"
#include "providers/user_provider.h"
#include "providers/user_rights_provider.h"
#include "screens/constants.h"
#include "screens/receipts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kNavy(0x1A, 0x3A, 0x6B);
const QColor kOrange(0xE8, 0x77, 0x22);
// Also the colour of a status that detailsStatusColor() does not know.
const QColor kGrey(0x6B, 0x72, 0x80);

// The dash stands for an absent value only; an empty text is returned as it is.
QString orDash(const std::optional<QString> &v) {
    return v ? *v : QStringLiteral("—");
}

// Amounts arrive as text; they are read leniently and then written as a currency amount.
QString fcfaOf(const QString &written) {
    return formats::fcfa(formats::readDecimalLenient(written));
}

// "Label : value", the value cut with an ellipsis.
QWidget *infoRow(const QString &label, const QString &value, const QString &name = {}) {
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(0);
    auto *l = new QLabel(label + QStringLiteral(" : "));
    l->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(kGrey.name()).arg(theme::type::body));
    // The stretch given to the value below lets it take the width left by the label, and the
    // ellipsis appears only when that is not enough.
    auto *v = new ElidedLabel(value);
    if (!name.isEmpty()) v->setObjectName(name);
    v->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                         .arg(palette::text.name())
                         .arg(theme::type::body));
    h->addWidget(l);
    h->addWidget(v, 1);
    return row;
}

// The name serves as object name and as style selector at once, so it has to be a plain
// identifier, such as "tileColis". Through the selector the white rounded background applies to
// the frame and not to the labels inside it.
QWidget *tile(const QString &icon, const QString &value, const QString &label, const QColor &color,
              const QString &name) {
    auto *t = new QFrame;
    t->setObjectName(name);
    // Keeps the colour readable from the widget, without parsing its style sheet.
    t->setProperty("valueColor", color);
    t->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 12px; }").arg(name));
    auto *col = new QVBoxLayout(t);
    col->setContentsMargins(8, 12, 8, 12);
    col->setSpacing(4);
    col->addWidget(icons::label(icon, 22, color), 0, Qt::AlignHCenter);
    auto *v = new QLabel(value);
    v->setObjectName(QStringLiteral("tileValue"));
    v->setAlignment(Qt::AlignCenter);
    v->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                         .arg(color.name())
                         .arg(theme::type::title));
    auto *l = new QLabel(label);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(kGrey.name()).arg(theme::type::caption));
    col->addWidget(v);
    col->addWidget(l);
    return t;
}

// Unlike tile(), the name goes to the value label itself, so the value can be found directly by
// it.
QWidget *figure(const QString &label, const QString &value, const QColor &color,
                const QString &name) {
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *l = new QLabel(label);
    l->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(kGrey.name()).arg(theme::type::caption));
    auto *v = new QLabel(value);
    v->setObjectName(name);
    v->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                         .arg(color.name())
                         .arg(theme::type::title));
    col->addWidget(l);
    col->addWidget(v);
    return w;
}

// Both people's chips share this object name; buildContent() tells them apart with a "role"
// property.
QPushButton *chip() {
    auto *b = new QPushButton(QStringLiteral("Modifier"));
    b->setObjectName(QStringLiteral("clientModifyChip"));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: %2; border: 1px solid %1; border-radius: 11px;"
            " padding: 2px 10px; font-size: 12px; }"
            "QPushButton:focus { border-width: 2px; }")
            .arg(kOrange.name(), QColor(0xFD, 0xEF, 0xE4).name()));
    return b;
}

} // namespace

// A parcel without a status reads as "Enregistré". A code missing from the table is shown as
// received, so a new status appears under its raw code rather than as a blank.
QString detailsStatusLabel(const std::optional<QString> &code) {
    const QString c = code.value_or(QStringLiteral("record"));
    static const QHash<QString, QString> labels{
        {QStringLiteral("record"), QStringLiteral("Enregistré")},
        {QStringLiteral("partially_sent"), QStringLiteral("Part. envoyé")},
        {QStringLiteral("sent"), QStringLiteral("Envoyé")},
        {QStringLiteral("in_transit"), QStringLiteral("En transit")},
        {QStringLiteral("arrived"), QStringLiteral("Arrivé")},
        {QStringLiteral("delivered"), QStringLiteral("Livré")},
        {QStringLiteral("canceled"), QStringLiteral("Annulé")}};
    return labels.value(c, c);
}

// Follows the same rule for an absent status, which takes the colour of "record"; an unknown code
// falls back to grey. A status added to one table needs its entry in the other.
QColor detailsStatusColor(const std::optional<QString> &code) {
    const QString c = code.value_or(QStringLiteral("record"));
    static const QHash<QString, QColor> colours{
        {QStringLiteral("record"), QColor(0xE8, 0x77, 0x22)},
        {QStringLiteral("partially_sent"), QColor(0x44, 0x8A, 0xFF)},
        {QStringLiteral("sent"), QColor(0x00, 0x96, 0x88)},
        {QStringLiteral("in_transit"), QColor(0x3F, 0x51, 0xB5)},
        {QStringLiteral("arrived"), QColor(0x4C, 0xAF, 0x50)},
        {QStringLiteral("delivered"), QColor(0x38, 0x8E, 0x3C)},
        {QStringLiteral("canceled"), QColor(0xF4, 0x43, 0x36)}};
    return colours.value(c, kGrey);
}

// Compares calendar days by the company's clock, not a span of 24 hours: a parcel registered at
// 23:50 no longer passes ten minutes later. An absent or unreadable date gives false, which
// withholds the same-day permission to edit.
bool isSameDay(const std::optional<QString> &createdAt) {
    if (!createdAt) return false;
    const std::optional<QDateTime> t = formats::readIsoWallClock(*createdAt);
    return t && t->date() == formats::companyToday();
}

namespace {
// The result points into the list held by the provider and is good only until that list changes,
// so callers copy the parcel before keeping it. Null means no data yet or no parcel with this id;
// parcels without an id are passed over.
const Colis *findIn(const AsyncValue<QList<Colis>> &v, qint64 id) {
    if (!v.hasData()) return nullptr;
    for (const Colis &c : *v.value())
        if (c.id && *c.id == id) return &c;
    return nullptr;
}
} // namespace

// The header is built before the page because the page callback calls updateHeader(), which uses
// the badge and the reference label.
DetailsEnvoiScreen::DetailsEnvoiScreen(qint64 colisId, std::optional<QString> codeRetrait,
                                       QWidget *parent)
    : QWidget(parent), m_colisId(colisId), m_codeRetrait(std::move(codeRetrait)) {
    setObjectName(QStringLiteral("DetailsEnvoiScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("#DetailsEnvoiScreen { background: %1; }").arg(palette::grey100.name()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header, pinned above the scrolling content.
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("detailsHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#detailsHeader { background: %1; }").arg(kNavy.name()));
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(8, 10, 16, 14);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(icons::icon(QStringLiteral("arrow_back"), Qt::white));
    back->setIconSize({24, 24});
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("Retour"));
    // Outside a screen stack there is nothing to go back to, and the click does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (ScreenStack *s = ScreenStack::of(this)) s->pop();
    });
    hl->addWidget(back, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *small = new QLabel(QStringLiteral("Détails de l'envoi"));
    small->setStyleSheet(
        QStringLiteral("color: rgba(255,255,255,190); font-size: %1px;").arg(theme::type::body));
    titles->addWidget(small);
    auto *refRow = new QHBoxLayout;
    refRow->setSpacing(10);
    // Holds the dash until updateHeader() gets a first parcel.
    m_reference = new QLabel(QStringLiteral("—"));
    m_reference->setObjectName(QStringLiteral("reference"));
    m_reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reference->setStyleSheet(QStringLiteral("color: white; font-size: %1px; font-weight: bold;")
                                   .arg(theme::type::headline + 2));
    // Stays hidden until a status is known, so no empty badge shows while loading.
    m_badge = new QLabel;
    m_badge->setObjectName(QStringLiteral("statusBadge"));
    m_badge->hide();
    refRow->addWidget(m_reference);
    refRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    refRow->addStretch();
    titles->addLayout(refRow);
    hl->addLayout(titles, 1);
    m_modify = new QPushButton(icons::icon(QStringLiteral("edit"), Qt::white, 18),
                               QStringLiteral("Modifier"));
    m_modify->setObjectName(QStringLiteral("modifyButton"));
    m_modify->setCursor(Qt::PointingHandCursor);
    m_modify->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,30); border: none;"
                       " border-radius: 16px; padding: 6px 12px; font-weight: 600; }"
                       "QPushButton:focus { background: rgba(255,255,255,70); }"));
    connect(m_modify, &QPushButton::clicked, this, [this] { _tryModify(); });
    hl->addWidget(m_modify, 0, Qt::AlignVCenter);
    outer->addWidget(header);

    // Decides what the page shows: a spinner, an error, a "not found" text or the cards. It may
    // run before m_page has been assigned, hence the tests on m_page; such a run ends in the
    // spinner, and the refresh() below gives the real first result.
    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        const auto &v = colisProvider().value();
        // The arrivals are looked at only when the arrivals tab has loaded them.
        const ArrivagesNotifier *arrivals = ProviderContainer::current().find<ArrivagesNotifier>();
        // Three sources in order of preference: the parcel list, the arrivals, then the parcel
        // kept in m_fromReply. A parcel present in either list thus wins over the kept one.
        const Colis *found = m_page ? findIn(v, m_colisId) : nullptr;
        if (!found && m_page && arrivals) found = findIn(arrivals->value(), m_colisId);
        if (!found && m_page && m_fromReply) found = &*m_fromReply;
        const bool arrivalsLoading = arrivals && arrivals->value().isLoading();
        // Loading matters only while the parcel has not been found, so a reload in the background
        // leaves the cards in place. As long as one of the two lists is loading, it is too early
        // to say the parcel does not exist.
        if (!found && (v.isLoading() || arrivalsLoading || !m_page)) {
            p.indicator = kOrange;
            updateHeader(nullptr);
            return p;
        }
        // Reached only without a parcel: a failed reload does not replace one that can still be
        // shown. The error looked at is that of the parcel list; a failure of the arrivals alone
        // ends in "not found".
        if (!found && v.hasError()) {
            p.kind = AsyncPage::Kind::Error;
            p.key = QStringLiteral("error");
            p.errorText = QStringLiteral("Erreur : ") + v.errorText();
            updateHeader(nullptr);
            return p;
        }
        p.kind = AsyncPage::Kind::Content;
        if (!found) {
            p.key = QStringLiteral("notfound");
            p.build = [] {
                auto *l = new QLabel(QStringLiteral("Aucun colis trouvé"));
                l->setObjectName(QStringLiteral("notFound"));
                l->setAlignment(Qt::AlignCenter);
                l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                     .arg(palette::grey600.name())
                                     .arg(theme::type::bodyLarge));
                return static_cast<QWidget *>(l);
            };
            updateHeader(nullptr);
            return p;
        }
        // Copied because found may point into a provider's list, while the build function and the
        // buttons use the parcel later.
        const Colis colis = *found;
        // Not reset when a later pass finds nothing, so the buttons go on working with the last
        // parcel found.
        _colis = colis;
        updateHeader(&colis);
        p.key = QStringLiteral("colis");
        p.maxWidth = theme::readableWidth;
        p.build = [this, colis] { return buildContent(colis); };
        return p;
    });
    // Each change of the parcel list runs the callback above again, which keeps the header and the
    // cards in step with it.
    m_page->watch(&colisProvider(), &Holder::changed);
    // Watched only if the arrivals already exist when this screen is built.
    if (ArrivagesNotifier *arrivals = ProviderContainer::current().find<ArrivagesNotifier>())
        m_page->watch(arrivals, &Holder::changed);
    outer->addWidget(m_page, 1);
    // Run once m_page is assigned, since the callback does not search for the parcel before that.
    m_page->refresh();

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("actionBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#actionBar { background: white; border-top: 1px solid %1; }")
                           .arg(palette::grey300.name()));
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(16, 10, 16, 12);
    bl->setSpacing(12);
    m_print = buttons::filled(QStringLiteral("Imprimer"), QStringLiteral("print"), kNavy);
    m_print->setObjectName(QStringLiteral("printButton"));
    // The platform's usual print shortcut triggers the same button as a click.
    buttons::bindKeys(m_print, QKeySequence::Print);
    m_share = buttons::filled(QStringLiteral("Partager"), QStringLiteral("share"), kOrange);
    m_share->setObjectName(QStringLiteral("shareButton"));
    connect(m_print, &QPushButton::clicked, this, [this] { _printColis(); });
    connect(m_share, &QPushButton::clicked, this, [this] { _shareColis(); });
    bl->addWidget(m_print, 1);
    bl->addWidget(m_share, 1);
    outer->addWidget(bar);
    // Focus given to the screen goes on to the page.
    setFocusProxy(m_page);
}

DetailsEnvoiScreen::~DetailsEnvoiScreen() = default;

// Without a parcel only the badge is hidden: the reference keeps its last text, so the title does
// not go blank during a reload.
void DetailsEnvoiScreen::updateHeader(const Colis *c) {
    if (!c) {
        m_badge->hide();
        return;
    }
    m_reference->setText(orDash(c->reference));
    const QColor color = detailsStatusColor(c->statut);
    QColor fill = color, line = color;
    // The translucent colours have to be written with HexArgb, because the plain name() leaves the
    // alpha out. The orange of "record" at 0.18 becomes "#2ee87722", where 2e is the alpha, 46 of
    // 255.
    fill.setAlphaF(0.18f);
    line.setAlphaF(0.40f);
    m_badge->setText(detailsStatusLabel(c->statut));
    m_badge->setProperty("statusColor", color);
    // Readable on the navy header: the label in a light tint of the status colour.
    m_badge->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 10px;"
                       " padding: 2px 10px; font-size: 12px; font-weight: bold;")
            .arg(color.lighter(150).name(), fill.name(QColor::HexArgb),
                 line.name(QColor::HexArgb)));
    m_badge->show();
}

// Builds the whole column anew from the given copy at each call; nothing is updated in place, so a
// changed parcel shows only through a new build. The order in which widgets are added is the order
// on screen.
QWidget *DetailsEnvoiScreen::buildContent(const Colis &c) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("detailsContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 24);
    col->setSpacing(14);

    // Route.
    auto *route = new Card;
    auto *rl = new QHBoxLayout;
    // Both ends get the same stretch when added to the row, which keeps the truck centred however
    // long the city names are; a name too long is cut by the elided label.
    const auto end = [](const QString &city, const QString &word, const QString &name) {
        auto *w = new QWidget;
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        auto *cl = new ElidedLabel(city);
        cl->setObjectName(name);
        cl->setAlignment(Qt::AlignCenter);
        cl->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                              .arg(kNavy.name())
                              .arg(theme::type::title));
        auto *wl = new QLabel(word);
        wl->setAlignment(Qt::AlignCenter);
        wl->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                              .arg(kGrey.name())
                              .arg(theme::type::caption));
        v->addWidget(cl);
        v->addWidget(wl);
        return w;
    };
    // The destination falls back in steps: the agency's city, then the agency's name, then a dash.
    // The departure below has no such step and shows a dash when its city is absent.
    QString arrival = QStringLiteral("—");
    if (c.agenceDestination)
        arrival = c.agenceDestination->city ? *c.agenceDestination->city
                                            : orDash(c.agenceDestination->name);
    rl->addWidget(end(c.agenceDepart ? orDash(c.agenceDepart->city) : QStringLiteral("—"),
                      QStringLiteral("Départ"), QStringLiteral("departCity")),
                  1);
    auto *mid = new QVBoxLayout;
    auto *dashes = new QLabel(QStringLiteral("- - - - -"));
    dashes->setAlignment(Qt::AlignCenter);
    dashes->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey400.name()));
    mid->addWidget(dashes);
    mid->addWidget(icons::label(QStringLiteral("local_shipping"), 26, kOrange), 0,
                   Qt::AlignHCenter);
    rl->addLayout(mid);
    rl->addWidget(end(arrival, QStringLiteral("Arrivée"), QStringLiteral("arriveeCity")), 1);
    route->body()->addLayout(rl);
    col->addWidget(route);

    // Counts.
    const qint64 nombre = c.nombre.value_or(0), envoye = c.envoye.value_or(0);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(10);
    counts->addWidget(tile(QStringLiteral("inventory_2"), QString::number(nombre),
                           QStringLiteral("Colis"), kNavy, QStringLiteral("tileColis")),
                      1);
    // Green only when all pieces are sent and there is at least one: 3 / 3 is green, 2 / 3 is
    // grey, and so is 0 / 0, where the two numbers are equal but nothing has left.
    counts->addWidget(
        tile(QStringLiteral("send"), QStringLiteral("%1 / %2").arg(envoye).arg(nombre),
             QStringLiteral("Envoyés"), envoye == nombre && nombre > 0 ? palette::green : kGrey,
             QStringLiteral("tileEnvoyes")),
        1);
    counts->addWidget(tile(QStringLiteral("payments"), fcfaOf(c.tarif), QStringLiteral("Tarif"),
                           kOrange, QStringLiteral("tileTarif")),
                      1);
    col->addLayout(counts);
    addJourneyActions(col, c);

    // The two people; their chips only on the day of registration, while not sent.
    const bool personEdit = isSameDay(c.createdAt) && c.statut == QStringLiteral("record");
    // Captures by reference because it is called only within this function; anything that outlives
    // the call, such as the click handler inside, has to copy.
    const auto person = [&](const QString &title, const std::optional<Clients> &client,
                            const QString &role, const QString &icon) {
        auto *card = new Card(title, icon, kNavy);
        if (personEdit) {
            QPushButton *b = chip();
            b->setProperty("role", role);
            // The client and the role are copied into the handler, since the click comes long
            // after buildContent() has returned. Without a client the chip is shown but opens
            // nothing.
            connect(b, &QPushButton::clicked, this, [this, client, role] {
                if (client) _openBottomSheetClient(*client, role);
            });
            // On the card's title line, at its right end.
            if (auto *head = qobject_cast<QHBoxLayout *>(card->body()->itemAt(0)->layout()))
                head->addWidget(b, 0, Qt::AlignVCenter);
            else
                card->body()->insertWidget(0, b, 0, Qt::AlignRight);
        }
        // The role makes the object names distinct, for example "expediteurName" and
        // "destinataireName", so the same code can serve both cards.
        card->body()->addWidget(infoRow(QStringLiteral("Nom"),
                                        client ? orDash(client->name) : QStringLiteral("—"),
                                        role + QStringLiteral("Name")));
        card->body()->addWidget(infoRow(QStringLiteral("Téléphone"),
                                        client ? orDash(client->phoneNumber) : QStringLiteral("—"),
                                        role + QStringLiteral("Phone")));
        return card;
    };
    col->addWidget(person(QStringLiteral("Expéditeur"), c.expediteur, QStringLiteral("expediteur"),
                          QStringLiteral("person")));
    col->addWidget(person(QStringLiteral("Destinataire"), c.destinataire,
                          QStringLiteral("destinataire"), QStringLiteral("person_pin")));

    auto *parcel = new Card(QStringLiteral("Informations sur le colis"),
                            QStringLiteral("inventory_2"), palette::blue);
    parcel->body()->addWidget(
        infoRow(QStringLiteral("Nature"), orDash(c.nature), QStringLiteral("natureValue")));
    // Absent contents read "Non précisé" instead of the dash used for the other values.
    parcel->body()->addWidget(infoRow(QStringLiteral("Contenu"),
                                      c.contenu.value_or(QStringLiteral("Non précisé")),
                                      QStringLiteral("contenuValue")));
    parcel->body()->addWidget(
        infoRow(QStringLiteral("Colis"),
                QStringLiteral("%1 enregistré(s)  ·  %2 envoyé(s)").arg(nombre).arg(envoye),
                QStringLiteral("nombreValue")));
    // Depends on a count having been recorded, not on its size: nothing received out of 5 still
    // shows "0 / 5". The total comes from piecesSent(), which also sets the upper limit in the
    // reception sheet.
    if (c.recu)
        parcel->body()->addWidget(infoRow(QStringLiteral("Reçus"),
                                          QStringLiteral("%1 / %2").arg(*c.recu).arg(arrivages::piecesSent(c)),
                                          QStringLiteral("recuValue")));
    // A gap of zero skips the warning, since the condition tests the number itself.
    if (const qint64 ecart = arrivages::ecartOf(c)) {
        auto *warn = new QLabel(QStringLiteral("Écart : %1 colis manquant(s) à l'arrivée").arg(ecart));
        warn->setObjectName(QStringLiteral("ecartValue"));
        warn->setProperty("color", kOrange);
        warn->setWordWrap(true);
        warn->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                                .arg(kOrange.name())
                                .arg(theme::type::body));
        parcel->body()->addWidget(warn);
    }
    // This line and the reason for cancelling appear only when the parcel has such a value,
    // without a dash in their place.
    if (c.remisA)
        parcel->body()->addWidget(infoRow(QStringLiteral("Remis à"), *c.remisA, QStringLiteral("remisValue")));
    if (c.motifAnnulation)
        parcel->body()->addWidget(infoRow(QStringLiteral("Motif d'annulation"), *c.motifAnnulation,
                                          QStringLiteral("motifValue")));
    col->addWidget(parcel);

    auto *money =
        new Card(QStringLiteral("Finances"), QStringLiteral("account_balance_wallet"), kOrange);
    auto *ml = new QHBoxLayout;
    ml->addWidget(figure(QStringLiteral("Valeur déclarée"), fcfaOf(c.valeur), kNavy,
                         QStringLiteral("valeurValue")),
                  1);
    ml->addWidget(figure(QStringLiteral("Frais d'envoi"), fcfaOf(c.tarif), kOrange,
                         QStringLiteral("tarifValue")),
                  1);
    money->body()->addLayout(ml);
    col->addWidget(money);

    auto *date = new Card;
    // A date that is absent or cannot be read shows a dash and the page still opens, whereas
    // _printColis() and _shareColis() report that the receipt cannot be made from an unreadable
    // date.
    std::optional<QDateTime> created;
    if (c.createdAt) created = formats::readIsoWallClock(*c.createdAt);
    date->body()->addWidget(figure(QStringLiteral("Date d'enregistrement"),
                                   created ? formats::dayTimeMedium(*created) : QStringLiteral("—"),
                                   kNavy, QStringLiteral("dateValue")));
    col->addWidget(date);
    addHistorique(col);
    // Takes up the spare height, so the cards stay together at the top on a tall window.
    col->addStretch();

    // Only the first content fades in. The later builds that follow a change of the lists appear
    // at once, otherwise the page would blink at each reload.
    if (!m_faded) {
        m_faded = true;
        auto *fade = new QGraphicsOpacityEffect(content);
        fade->setOpacity(0);
        // The widget takes ownership of the effect, and the fade starts from invisible, as set
        // just above.
        content->setGraphicsEffect(fade);
        auto *anim = new QPropertyAnimation(fade, "opacity", content);
        anim->setDuration(500);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        // Removing the effect deletes it, which must wait for the end because the animation works
        // on it. Without the removal each later repaint would still go through the effect. With
        // content as context, nothing is called if the page is replaced during the fade.
        connect(anim, &QPropertyAnimation::finished, content,
                [content] { content->setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return content;
}

// Tells a refused user why, instead of hiding the button: the header's button is there for
// everyone and the right is checked at the click.
QCoro::Task<void> DetailsEnvoiScreen::_tryModify() {
    if (!_colis) co_return;
    // Rights that are not loaded count as none, which leaves only the same-day rule.
    const RightsMap rights =
        userRightsProvider().value().value() ? *userRightsProvider().value().value() : RightsMap();
    // The status comes first: once a parcel is past "record", no right opens it for editing. While
    // it is at "record", a parcel of today is open to all, and one of yesterday needs either of
    // the two rights.
    const bool may = _colis->statut == QStringLiteral("record") &&
                     (isSameDay(_colis->createdAt) || rights[QStringLiteral("canManageColis")] ||
                      rights[QStringLiteral("canManageTous")]);
    if (!may) {
        showSimpleSnackBar(
            this, QStringLiteral("Vous ne pouvez pas modifier ce colis.\nDemandez au manager."),
            kOrange, palette::white);
        co_return;
    }
    co_await _openBottomSheet(*_colis);
}

// Makes the receipt twice: first a version for the print dialog, then the one handed out and
// counted, which alone goes to the printer. Each wait is followed by a check that the screen is
// still there.
QCoro::Task<void> DetailsEnvoiScreen::_printColis() {
    if (!_colis) co_return;
    QPointer<DetailsEnvoiScreen> self(this);
    // Copied because a reload during one of the waits may replace _colis; both versions of the
    // receipt must describe the same parcel.
    const Colis colis = *_colis;
    const auto &u = userProvider().value();
    const std::optional<User> user = u.value() ? *u.value() : std::nullopt;
    // Read once and used for both versions, so a setting changed while the dialog is open does not
    // give a receipt unlike the one shown there.
    const ReceiptFormat format = settings::receiptFormat();
    const QString jobName = QStringLiteral("envoi_") + colis.reference.value_or(QString());
    const QString unreadable =
        QStringLiteral("Reçu impossible : la date d'enregistrement du colis est illisible.");
    // The dialog first, with the receipt's paper: a print cancelled there is not counted.
    const std::optional<QByteArray> paper =
        co_await generatePrintPDF(colis, user, m_codeRetrait, format);
    if (!ScreenStack::isMounted(self)) co_return;
    // No paper at this stage is reported as an unreadable registration date, before any dialog
    // opens.
    if (!paper) {
        showSimpleSnackBar(this, unreadable, palette::red, palette::white);
        co_return;
    }
    std::unique_ptr<QPrinter> printer = co_await docui::choosePrinter(*paper, jobName, this);
    // A null printer means the dialog gave none; the print ends without a message and before
    // anything is counted.
    if (!printer || !ScreenStack::isMounted(self)) co_return;
    // Counted with the server before it is built: a second print is marked as a duplicate.
    const HandedReceipt receipt = co_await handOutColisReceipt(
        colis, user, ImpressionSupport::Impression, m_codeRetrait, format);
    if (!ScreenStack::isMounted(self)) co_return;
    // The error text is shown when there is one; an empty one means the receipt itself could not
    // be built, reported with the same message as above.
    if (!receipt.pdf) {
        showSimpleSnackBar(this, receipt.error.isEmpty() ? unreadable : receipt.error,
                           palette::red, palette::white);
        co_return;
    }
    // The printer is handed over with its ownership and must not be used here afterwards.
    co_await docui::printOn(std::move(printer), *receipt.pdf, jobName);
}

// Sharing has no dialog to cancel, so the receipt is handed out straight away, recorded as shared
// rather than printed, and then saved as a file and opened.
QCoro::Task<void> DetailsEnvoiScreen::_shareColis() {
    if (!_colis) co_return;
    QPointer<DetailsEnvoiScreen> self(this);
    // The copy keeps the receipt and its file name on the same parcel, even if a reload replaces
    // _colis during the wait.
    const Colis colis = *_colis;
    const auto &u = userProvider().value();
    const std::optional<User> user = u.value() ? *u.value() : std::nullopt;
    const HandedReceipt receipt =
        co_await handOutColisReceipt(colis, user, ImpressionSupport::Partage, m_codeRetrait);
    // The screen is checked only around the message, because a failure ends the work whether or
    // not someone is there to read it.
    if (!receipt.pdf) {
        if (ScreenStack::isMounted(self))
            showSimpleSnackBar(
                this,
                receipt.error.isEmpty()
                    ? QStringLiteral(
                          "Reçu impossible : la date d'enregistrement du colis est illisible.")
                    : receipt.error,
                palette::red, palette::white);
        co_return;
    }
    // Saved before the screen is checked: the receipt has already been handed out, so leaving the
    // page meanwhile does not lose the file. Only local values are used here, which outlive the
    // screen.
    const std::optional<QString> path = docui::saveAndOpen(
        *receipt.pdf,
        QStringLiteral("recu_") + colis.reference.value_or(QString()) + QStringLiteral(".pdf"));
    if (!ScreenStack::isMounted(self)) co_return;
    // No path means the file could not be written; otherwise the message below tells the user
    // where it is.
    if (!path) {
        showSimpleSnackBar(this, QStringLiteral("Le reçu n'a pas pu être enregistré."),
                           palette::red, palette::white);
        co_return;
    }
    showSimpleSnackBar(this, QStringLiteral("Reçu enregistré : ") + *path, palette::green,
                       palette::white);
}
