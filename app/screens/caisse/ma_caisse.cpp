/*
 * Shows one clerk's till as a series of views (loading, error, closed, open, counting, result)
 * inside an AsyncPage and moves between them on the server's replies. show() stores the view and
 * schedules a refresh; the page then asks the constructor's lambda what to display and, for
 * content, calls build(), which makes new widgets. The actions are coroutines that check the view,
 * await the service, and touch the screen again only if it still exists. m_caisse must be set
 * before the open, counting or result view is built, since their builders dereference it. m_busy
 * keeps an opening and a closing from overlapping or being sent twice.
 */
#include "screens/caisse/ma_caisse.h"

#include "documents/closing_report_pdf.h"
#include "documents/document_logo.h"
#include "platform/pdf/print_service.h"
#include "platform/settings.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/card.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/caisse/caisse_parts.h"
#include "screens/constants.h"
#include "services/caisse_service.h"
#include "services/logo_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kAction(0xE8, 0x77, 0x22);

// A wrapping label whose transparent background lets the card show through. It has no parent here;
// the layout it is added to gives it one.
QLabel *line(const QString &text, const QString &name, int size = theme::type::bodyLarge,
             QFont::Weight weight = QFont::Normal) {
    auto *l = new QLabel(text);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setFont(theme::font(size, weight));
    l->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(palette::text.name()));
    return l;
}

// The card every view sits in: the till's icon and its title.
Card *tillCard(const QString &title, const QString &icon, const QColor &color) {
    auto *card = new Card(title, icon, color);
    card->body()->setSpacing(14);
    return card;
}

QPushButton *tillButton(const QString &text, const QString &icon, const QString &name,
                        const QColor &color = kAction) {
    QPushButton *b = buttons::filled(text, icon, color);
    b->setObjectName(name);
    b->setMinimumHeight(48);
    return b;
}

} // namespace

MaCaisseScreen::MaCaisseScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MaCaisseScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("#MaCaisseScreen { background: %1; }").arg(palette::grey100.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(QStringLiteral("Ma caisse"), true));
    // Describes the page for the current m_view each time the page asks, so a change of m_view has
    // no effect on screen until a refresh. The key joins the view's number and the till's id: the
    // open view of till 42 gives "3/42", the closed one "2/0". Reading the same till again in the
    // same view gives the same key.
    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        p.reload = [this] { return reload(); };
        p.maxWidth = theme::readableWidth;
        p.indicator = kAction;
        switch (m_view) {
        case View::Loading:
            p.kind = AsyncPage::Kind::Loading;
            break;
        case View::Error:
            p.kind = AsyncPage::Kind::Error;
            p.errorText = m_error;
            p.errorColor = palette::red;
            break;
        default:
            p.kind = AsyncPage::Kind::Content;
            p.key = QStringLiteral("%1/%2").arg(int(m_view)).arg(m_caisse ? m_caisse->id : 0);
            p.build = [this] { return build(); };
        }
        return p;
    });
    col->addWidget(m_page, 1);
    // The keyboard goes to what the view asks for first.
    connect(m_page, &AsyncPage::refreshed, this, [this] {
        // A hidden screen must not take the focus from the one in use. The fields are tried before
        // the button because the closed and counting views set both a field and m_action; the open
        // and result views have only the button.
        if (!isVisible()) return;
        if (m_fond)
            m_fond->edit()->setFocus();
        else if (m_compte)
            m_compte->edit()->setFocus();
        else if (m_action)
            m_action->setFocus();
    });
    setFocusProxy(m_page);
    // The first read starts with m_view at Loading, so a failure here leads to the error view and
    // not to a message over an empty page. The returned task is not kept: the coroutine runs on by
    // itself.
    reload();
}

MaCaisseScreen::~MaCaisseScreen() = default;

// The view is stored before the refresh is asked for, because the page's lambda and build() read
// m_view to decide what to make.
void MaCaisseScreen::show(View v) {
    m_view = v;
    m_page->scheduleRefresh();
}

QCoro::Task<void> MaCaisseScreen::reload() {
    // The screen can be closed while a request is pending. The QPointer turns null in that case,
    // and each wait is followed by a test of it before any member is used.
    QPointer<MaCaisseScreen> self(this);
    // A result shown is read again rather than replaced by the next till (none).
    if (m_view == View::Resultat && m_caisse) {
        const ApiResponse r = co_await getCaisse(m_caisse->id);
        if (!self) co_return;
        // Only a reply with the full till replaces the one displayed. A failure is reported and
        // the result stays; a successful reply without a full till changes nothing.
        if (const Caisse *c = r.dataAs<Caisse>(); c && c->full) {
            m_caisse = *c;
            m_page->refresh();
        } else if (!r.ok()) {
            showSimpleSnackBar(this, *r.error, palette::red, palette::white);
        }
        co_return;
    }
    // A retry from the error view goes back to the loading one. From the other views the till
    // stays on screen while it is read.
    if (m_view == View::Error) show(View::Loading);
    const ApiResponse r = co_await getMaCaisse();
    if (!self) co_return;
    if (!r.ok()) {
        m_error = *r.error;
        // A till shown stays usable; the failure goes in the bar.
        if (m_view == View::Loading || m_view == View::Error)
            show(View::Error);
        else
            showSimpleSnackBar(this, m_error, palette::red, palette::white);
        co_return;
    }
    // Two levels of "none": the pointer is null when the reply holds no such data, the optional is
    // empty when the clerk has no till. Both end as an empty m_caisse.
    const auto *till = r.dataAs<std::optional<Caisse>>();
    m_caisse = till ? *till : std::nullopt;
    // A till that is not open counts as no till, so it is dropped and the opening form shown.
    // During a count the view is left alone: m_caisse is renewed but the form is not replaced, and
    // what the clerk is typing is not disturbed.
    if (!m_caisse || !m_caisse->ouverte()) {
        m_caisse.reset();
        show(View::Fermee);
    } else if (m_view != View::Comptage) {
        show(View::Ouverte);
    }
}

// The pointers are cleared first and then set again by the builder, so the accessors and the focus
// code see only the widgets of the new view, even if the old ones are not yet deleted.
QWidget *MaCaisseScreen::build() {
    m_fond = nullptr;
    m_compte = nullptr;
    m_action = nullptr;
    m_print = nullptr;
    QWidget *content = nullptr;
    switch (m_view) {
    case View::Fermee:
        content = buildFermee();
        break;
    case View::Ouverte:
        content = buildOuverte();
        break;
    case View::Comptage:
        content = buildComptage();
        break;
    // The page asks for a build only outside Loading and Error, so what is left here is Resultat.
    default:
        content = buildResultat();
    }
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("maCaisseView"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 16, 16, 24);
    col->addWidget(content);
    col->addStretch();
    // A refresh during a request makes a new button, which would otherwise be enabled while the
    // reply is still awaited.
    if (m_action) m_action->setEnabled(!m_busy);
    return w;
}

QWidget *MaCaisseScreen::buildFermee() {
    Card *card =
        tillCard(QStringLiteral("Ma caisse"), QStringLiteral("point_of_sale"), palette::grey600);
    m_fond = caisseui::amountField(QStringLiteral("Fond de caisse (FCFA)"),
                                   QStringLiteral("payments"), QStringLiteral("fondField"),
                                   QStringLiteral("Fond de caisse requis (0 si vide)"));
    card->body()->addWidget(m_fond);
    m_action = tillButton(QStringLiteral("Ouvrir la caisse"), QStringLiteral("lock_open"),
                          QStringLiteral("ouvrirButton"));
    connect(m_action, &QPushButton::clicked, this, [this] { _ouvrirCaisse(); });
    // Enter goes through the button's click, which does nothing while the button is disabled, so a
    // pending request blocks both ways of sending.
    connect(m_fond->edit(), &QLineEdit::returnPressed, m_action, &QPushButton::click);
    card->body()->addWidget(m_action);
    return card;
}

QWidget *MaCaisseScreen::buildOuverte() {
    // The blind form only: when and with what float, never what the till expects.
    Card *card =
        tillCard(QStringLiteral("Ma caisse"), QStringLiteral("point_of_sale"), palette::green);
    card->body()->addWidget(
        line(caisseui::ouverteLeText(m_caisse->ouverteLe), QStringLiteral("ouverteLe")));
    card->body()->addWidget(
        line(QStringLiteral("Fond de caisse : ") + formatCentimesFcfa(m_caisse->fond),
             QStringLiteral("fondText"), theme::type::bodyLarge, QFont::DemiBold));
    m_action = tillButton(QStringLiteral("Fermer la caisse"), QStringLiteral("lock"),
                          QStringLiteral("fermerButton"));
    connect(m_action, &QPushButton::clicked, this, [this] { _commencerComptage(); });
    card->body()->addWidget(m_action);
    return card;
}

QWidget *MaCaisseScreen::buildComptage() {
    Card *card =
        tillCard(QStringLiteral("Fermer la caisse"), QStringLiteral("point_of_sale"), kAction);
    card->body()->addWidget(
        line(caisseui::ouverteLeText(m_caisse->ouverteLe), QStringLiteral("ouverteLe")));
    m_compte = caisseui::amountField(QStringLiteral("Montant compté (FCFA)"),
                                     QStringLiteral("payments"), QStringLiteral("compteField"),
                                     QStringLiteral("Montant compté requis"));
    // Empty when a count begins. Once a count has been sent it holds that text, so a form rebuilt
    // after a failure shows it again.
    m_compte->setText(m_typedCompte);
    card->body()->addWidget(m_compte);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    QPushButton *cancel = buttons::outlined(QStringLiteral("Annuler"), QString(), palette::grey600);
    cancel->setObjectName(QStringLiteral("annulerButton"));
    cancel->setMinimumHeight(48);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // This button stays enabled during a request, hence the test: leaving the count now would
        // let the reply switch the view after the clerk had cancelled.
        if (m_busy) return;
        m_typedCompte.clear();
        show(View::Ouverte);
    });
    m_action = tillButton(QStringLiteral("Valider le comptage"), QStringLiteral("check"),
                          QStringLiteral("validerButton"));
    connect(m_action, &QPushButton::clicked, this, [this] { _validerComptage(); });
    connect(m_compte->edit(), &QLineEdit::returnPressed, m_action, &QPushButton::click);
    row->addWidget(cancel, 1);
    row->addWidget(m_action, 2);
    card->body()->addLayout(row);
    return card;
}

// Needs m_caisse set. The reference is used only while the widgets are made; the click handler
// reads m_caisse afresh.
QWidget *MaCaisseScreen::buildResultat() {
    const Caisse &c = *m_caisse;
    Card *card = tillCard(QStringLiteral("Caisse fermée"), QStringLiteral("point_of_sale"),
                          palette::darkBlue);
    card->body()->addWidget(
        line(caisseui::ouverteLeText(c.ouverteLe), QStringLiteral("ouverteLe"), theme::type::body));
    if (!c.fermeeLe.isEmpty())
        card->body()->addWidget(line(caisseui::fermeeLeText(c.fermeeLe), QStringLiteral("fermeeLe"),
                                     theme::type::body));
    card->body()->addWidget(caisseui::resume(c));
    m_print = tillButton(QStringLiteral("Imprimer le rapport"), QStringLiteral("print"),
                         QStringLiteral("printButton"), palette::darkBlue);
    connect(m_print, &QPushButton::clicked, this, [this] { _imprimerRapport(); });
    card->body()->addWidget(m_print);
    // The same button under both names, so that build() and the focus code, which know only
    // m_action, handle it too.
    m_action = m_print;
    return card;
}

QCoro::Task<void> MaCaisseScreen::_ouvrirCaisse() {
    QPointer<MaCaisseScreen> self(this);
    // validate() comes last, so it runs only when a request could really be sent. Its success is
    // what allows the parsed amount to be dereferenced on the next line.
    if (m_busy || m_view != View::Fermee || !m_fond || !m_fond->validate()) co_return;
    const qint64 fond = *caisseui::typedCentimes(m_fond->text());
    // Set before the wait, so a second click or Enter meanwhile returns at the guard above.
    m_busy = true;
    m_action->setEnabled(false);
    const ApiResponse r = co_await ouvrirCaisse(fond);
    if (!self) co_return;
    m_busy = false;
    // The view may have been rebuilt during the wait, so the pointer is tested again before use.
    if (m_action) m_action->setEnabled(true);
    if (!r.ok()) {
        if (m_fond) m_fond->edit()->setFocus();
        showSimpleSnackBar(this, *r.error, palette::red, palette::white);
        // Opened meanwhile (another window): the till is read again.
        reload();
        co_return;
    }
    m_caisse = *r.dataAs<Caisse>();
    showSimpleSnackBar(this, r.message.value_or(QStringLiteral("Caisse ouverte.")), palette::green,
                       palette::white);
    show(View::Ouverte);
}

void MaCaisseScreen::_commencerComptage() {
    if (m_busy || m_view != View::Ouverte) return;
    m_typedCompte.clear();
    show(View::Comptage);
}

QCoro::Task<void> MaCaisseScreen::_validerComptage() {
    QPointer<MaCaisseScreen> self(this);
    if (m_busy || m_view != View::Comptage || !m_compte || !m_compte->validate()) co_return;
    // Stored before the wait, because the field may be gone or rebuilt by the time the reply
    // comes.
    m_typedCompte = m_compte->text();
    const qint64 compte = *caisseui::typedCentimes(m_typedCompte);
    m_busy = true;
    m_action->setEnabled(false);
    const ApiResponse r = co_await fermerCaisse(m_caisse->id, compte);
    if (!self) co_return;
    m_busy = false;
    if (m_action) m_action->setEnabled(true);
    const Caisse *closed = r.dataAs<Caisse>();
    // A success without a till is treated as a failure too, since the result view has nothing to
    // display without it; it carries no error text, hence the generic one.
    if (!r.ok() || !closed) {
        // Refused (closed meanwhile by a manager, say): the count stays typed, and the
        // till is read again to show where it stands.
        showSimpleSnackBar(this, r.error.value_or(messages::genericFailure), palette::red,
                           palette::white);
        if (m_compte) m_compte->edit()->setFocus();
        // Only a refusal says the till may have changed on the server. After another failure the
        // form stays as it is for a new try.
        if (r.failure == ApiResponse::Failure::Refused) reload();
        co_return;
    }
    m_caisse = *closed;
    m_typedCompte.clear();
    showSimpleSnackBar(this, r.message.value_or(QStringLiteral("Caisse fermée.")), palette::green,
                       palette::white);
    show(View::Resultat);
}

QCoro::Task<void> MaCaisseScreen::_imprimerRapport() {
    QPointer<MaCaisseScreen> self(this);
    if (m_view != View::Resultat || !m_caisse) co_return;
    const auto &u = userProvider().value();
    // The user and the till are copied before the wait for the logo, so the report describes the
    // till as it was at the click even if a reload replaces m_caisse meanwhile.
    const std::optional<User> user = u.value() ? *u.value() : std::nullopt;
    const Caisse caisse = *m_caisse;
    std::optional<QString> logoPath = documentLogoPath(user);
    const std::optional<QByteArray> logo = co_await documentLogo(std::move(logoPath));
    if (!ScreenStack::isMounted(self)) co_return;
    const std::optional<QByteArray> pdf =
        buildClosingReportPdf(caisse, user, logo, settings::receiptFormat());
    if (!pdf) {
        showSimpleSnackBar(this, QStringLiteral("Le rapport n'a pas pu être construit."),
                           palette::red, palette::white);
        co_return;
    }
    // The job is named after the till's number, or its id when it has none: id 57 without a number
    // gives "caisse_57".
    const QString job = QStringLiteral("caisse_%1").arg(caisse.numero.value_or(caisse.id));
    co_await docui::printPdf(*pdf, job, this);
}
