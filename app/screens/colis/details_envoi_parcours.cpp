// The journey on the details screen: the history card, and the steps the user may take
// here (receive the parcel, hand it to its receiver, cancel it).
#include "screens/colis/details_envoi.h"

#include "figures/arrivages_rows.h"
#include "figures/historique_texts.h"
#include "platform/formats.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/card.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "providers/arrivages_provider.h"
#include "providers/colis_provider.h"
#include "providers/provider_container.h"
#include "providers/user_provider.h"
#include "screens/constants.h"
#include "services/colis_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kNavy(0x1A, 0x3A, 0x6B);
const QColor kOrange(0xE8, 0x77, 0x22);
const QColor kGrey(0x6B, 0x72, 0x80);

// Gives a copy of the signed-in user held by the provider, or nothing while the provider has no
// value. The helpers below accept that empty result and answer no, so a screen without a user
// shows no journey step.
std::optional<User> currentUser() {
    const auto &v = userProvider().value();
    return v.value() ? *v.value() : std::nullopt;
}

// Falls back to -1 when the user, their agency or its id is absent, so callers compare plain
// numbers instead of nested optionals.
qint64 userAgence(const std::optional<User> &u) {
    return u && u->agence ? u->agence->id.value_or(-1) : -1;
}

// The service "tous" counts as the parcel side as well as "colis". Both role checks below start
// from this test, so a manager of another service gets no parcel step.
bool parcelService(const std::optional<User> &u) {
    return u && (u->service == QStringLiteral("colis") || u->service == QStringLiteral("tous"));
}

// Hands over on an identity document and cancels: a manager of the parcel side.
bool isManager(const std::optional<User> &u) { return parcelService(u) && u->role == QStringLiteral("manager"); }

// A manager or an agent of the parcel side.
bool parcelClerk(const std::optional<User> &u) {
    return parcelService(u) && (u->role == QStringLiteral("manager") || u->role == QStringLiteral("agent"));
}

// A parcel whose agency or agency id is absent belongs to nobody here. The test on a->id must come
// first, because it guards the dereference that follows.
bool atAgence(const Shared<Agence> &a, const std::optional<User> &u) {
    return a && a->id && *a->id == userAgence(u);
}

// Hidden while its text is empty, so it takes no room in the card. The object name matters: the
// coroutines below find the label by it to write a refusal into it, and then have to show it
// themselves.
QLabel *errorLine(const QString &name, const QString &text) {
    auto *l = new QLabel(text);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setVisible(!text.isEmpty());
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                         .arg(palette::red.name())
                         .arg(theme::type::body));
    return l;
}

QLabel *note(const QString &text, const QColor &color = kGrey) {
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    // Lets the user select and copy the text, for example the receiver's phone number on the
    // handover card.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(theme::type::body));
    return l;
}

// The shared recipe of the text inputs in the cards and the cancel sheet. Callers connect to
// textChanged after this returns, so the initial text does not reach their handlers. A card that
// derives something from that text has to compute it once itself.
FormField *input(const QString &label, const QString &icon, const QString &name, const QString &text,
                 int maxLength) {
    FieldDecoration d = inputDecorationMethod(label);
    d.prefixIcon = icon;
    auto *f = new FormField(d);
    f->setObjectName(name);
    // Set before the text, so a longer initial text is cut to the same limit as typed text.
    f->edit()->setMaxLength(maxLength);
    f->setText(text);
    return f;
}

// A card found by its name; the card's look goes with its name.
Card *named(Card *card, const QString &name) {
    card->setObjectName(name);
    // The id selector limits the rule to the card itself. Without it the white background and the
    // rounded corners would also apply to the widgets inside.
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 14px; }").arg(name));
    return card;
}

// Disabling the button also blocks the Enter key in the inputs, since QPushButton::click does
// nothing on a disabled button.
void setRunning(QPushButton *b, bool running, const QString &idle, const QString &busy) {
    b->setEnabled(!running);
    b->setText(running ? busy : idle);
}

} // namespace

// Reads the user again on each build, then decides by role, agency and status. Reception and
// handover belong to the destination agency, cancellation to the departure agency, so one parcel
// can offer different cards to different users.
void DetailsEnvoiScreen::addJourneyActions(QVBoxLayout *col, const Colis &c) {
    const std::optional<User> user = currentUser();
    // An absent status becomes an empty string here, which matches neither "arrived" nor "record",
    // so it opens neither the handover nor the cancellation.
    const QString statut = c.statut.value_or(QString());
    if (parcelClerk(user) && atAgence(c.agenceDestination, user)) {
        if (arrivages::receivable(c)) col->addWidget(buildReceptionCard(c));
        if (statut == QStringLiteral("arrived")) col->addWidget(buildRemiseCard(c));
    }
    // Cancelling needs a manager, and a parcel of which nothing has left: status "record", a sent
    // count of zero or absent, and no shipment listed. With one shipment in the list the card
    // stays away even if the count is still 0.
    if (isManager(user) && atAgence(c.agenceDepart, user) && statut == QStringLiteral("record") &&
        c.envoye.value_or(0) == 0 && c.envoies.isEmpty())
        col->addWidget(buildAnnulationCard());
}

// The card comes first, so its body exists when the load starts and can show the progress ring.
void DetailsEnvoiScreen::addHistorique(QVBoxLayout *col) {
    col->addWidget(buildHistoriqueCard());
    // Only the Idle state starts a load. The content is rebuilt often, and a rebuild during
    // Loading, Loaded or Failed shows the kept state instead of asking the server again.
    if (m_historiqueState == HistoriqueState::Idle) _loadHistorique();
}

// ---- reception -------------------------------------------------------------------------

QWidget *DetailsEnvoiScreen::buildReceptionCard(const Colis &c) {
    // The card is thrown away and built again with the content, so what was typed, the last error
    // and the running state come from members and not from the old widgets.
    auto *card = new Card(QStringLiteral("Réceptionner ce colis"), QStringLiteral("move_to_inbox"), palette::green);
    named(card, QStringLiteral("receptionCard"));
    const qint64 sent = arrivages::piecesSent(c);
    card->body()->addWidget(note(QStringLiteral("Colis envoyés : %1. Comptez les colis reçus.").arg(sent)));
    // Proposes the full count as the usual answer. Text already typed wins, so a rebuild does not
    // undo a correction; an emptied field gets the proposal again at the next build.
    if (m_recuText.isEmpty()) m_recuText = QString::number(sent);
    FormField *count = input(QStringLiteral("Colis reçus"), QStringLiteral("inventory_2"),
                             QStringLiteral("recuInput"), m_recuText, 6);
    count->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // Accepts 0 up to the number sent, both included. With 5 sent, 0 and 5 pass, while 6 or text
    // that is not a count is refused. The digits hint above only suggests a keyboard, so this
    // check is still needed.
    count->setValidator([sent](const QString &t) -> std::optional<QString> {
        const std::optional<qint64> n = formats::readCount(t);
        if (!n || *n < 0 || *n > sent) return QStringLiteral("Entre 0 et %1").arg(sent);
        return std::nullopt;
    });
    card->body()->addWidget(count);
    auto *gap = note(QString(), kOrange);
    gap->setObjectName(QStringLiteral("recuEcart"));
    card->body()->addWidget(gap);
    // Shows how many parcels are missing while the user types. With 5 sent and 3 typed it reads
    // "Écart : 2 colis manquant(s)". Unreadable text falls back to the sent count and a count
    // above it fails the test, so both hide the line and leave the message to the validator.
    const auto showGap = [gap, sent](const QString &t) {
        const qint64 n = formats::readCount(t).value_or(sent);
        gap->setText(n >= 0 && n < sent ? QStringLiteral("Écart : %1 colis manquant(s)").arg(sent - n) : QString());
        gap->setVisible(!gap->text().isEmpty());
    };
    // The input got its text before textChanged was connected, so the first gap is computed by
    // hand.
    showGap(m_recuText);
    QLabel *error = errorLine(QStringLiteral("receptionError"), m_receptionError);
    card->body()->addWidget(error);
    auto *confirm = buttons::filled(QStringLiteral("Confirmer la réception"), QStringLiteral("check"), palette::green);
    confirm->setObjectName(QStringLiteral("receptionButton"));
    setRunning(confirm, m_arriving, QStringLiteral("Confirmer la réception"), QStringLiteral("Réception…"));
    card->body()->addWidget(confirm);
    connect(count->edit(), &QLineEdit::textChanged, this, [this, showGap](const QString &t) {
        m_recuText = t;
        showGap(t);
    });
    connect(count->edit(), &QLineEdit::returnPressed, confirm, &QPushButton::click);
    connect(confirm, &QPushButton::clicked, this, [this, count] {
        // The flag stops a second request while one runs, and validate shows the field's message
        // when the count is out of range.
        if (m_arriving || !count->validate()) return;
        _arriverColis();
    });
    return card;
}

// Sends the count kept in m_recuText. The members hold the running state and the error, and the
// widgets are looked up by name on both sides of the wait, because the card may have been rebuilt
// or removed in between.
QCoro::Task<void> DetailsEnvoiScreen::_arriverColis() {
    QPointer<DetailsEnvoiScreen> self(this);
    m_arriving = true;
    m_receptionError.clear();
    if (auto *b = findChild<QPushButton *>(QStringLiteral("receptionButton")))
        setRunning(b, true, QStringLiteral("Confirmer la réception"), QStringLiteral("Réception…"));
    const std::optional<qint64> recu = formats::readCount(m_recuText);
    // The copy lives in the coroutine's frame, so the call does not depend on a member of a screen
    // that may be destroyed during the wait.
    api::WriteKey key = m_arriveKey;
    const ApiResponse r = co_await arriverColis(m_colisId, recu, key);
    // The screen can be closed while the request runs. No member may be touched after the wait
    // before this test.
    if (!ScreenStack::isMounted(self)) co_return;
    m_arriving = false;
    if (!r.ok()) {
        // The server's message about the count itself goes first, then the general error.
        m_receptionError = r.fieldError(QStringLiteral("recu")).value_or(r.error.value_or(QString()));
        if (auto *l = findChild<QLabel *>(QStringLiteral("receptionError"))) {
            l->setText(m_receptionError);
            l->show();
        }
        if (auto *b = findChild<QPushButton *>(QStringLiteral("receptionButton")))
            setRunning(b, false, QStringLiteral("Confirmer la réception"), QStringLiteral("Réception…"));
        co_return;
    }
    // Forgets the typed count after a success, so that a later reception of the same parcel starts
    // from its own sent count. A failure returns earlier and keeps the text.
    m_recuText.clear();
    afterJourneyStep(r);
}

// ---- handover --------------------------------------------------------------------------

QWidget *DetailsEnvoiScreen::buildRemiseCard(const Colis &c) {
    // One card with two kinds of proof: the pickup code, or an identity document when m_parPiece
    // is set. Each input writes its text to a member as it changes, and _remettreColis reads those
    // members, not the widgets.
    auto *card = new Card(QStringLiteral("Remettre au destinataire"), QStringLiteral("how_to_reg"), kNavy);
    named(card, QStringLiteral("remiseCard"));
    const QString name = c.destinataire ? c.destinataire->name.value_or(QStringLiteral("—")) : QStringLiteral("—");
    const QString phone =
        c.destinataire ? c.destinataire->phoneNumber.value_or(QStringLiteral("—")) : QStringLiteral("—");
    auto *who = note(QStringLiteral("Destinataire : %1  ·  %2").arg(name, phone), palette::text);
    who->setObjectName(QStringLiteral("remiseDestinataire"));
    card->body()->addWidget(who);
    auto *form = new Form(card);
    // Finds the server's last refusal for a field. The validators call it after their own check,
    // so a refusal is shown by the same path as a local error, and again after a rebuild.
    const auto serverError = [this](const QString &field) -> std::optional<QString> {
        for (const auto &[f, text] : m_remiseFieldErrors)
            if (f == field) return text;
        return std::nullopt;
    };
    // Only the input of the current mode exists. The code and the document number are kept in
    // separate members, so switching back brings the earlier text back.
    FormField *proof = nullptr;
    if (m_parPiece) {
        proof = input(QStringLiteral("N° de pièce d'identité"), QStringLiteral("badge"), QStringLiteral("remisePiece"),
                      m_remisePiece, 60);
        proof->setValidator([serverError](const QString &t) -> std::optional<QString> {
            if (t.trimmed().isEmpty()) return QStringLiteral("Saisissez le numéro de la pièce");
            return serverError(QStringLiteral("piece"));
        });
        connect(proof->edit(), &QLineEdit::textChanged, this, [this](const QString &t) {
            m_remisePiece = t;
            // Changing the text drops the refusal of this field only. Otherwise the validator
            // would go on returning the old answer and the corrected value could not be sent.
            m_remiseFieldErrors.removeIf([](const auto &e) { return e.first == QStringLiteral("piece"); });
        });
    } else {
        proof = input(QStringLiteral("Code de retrait"), QStringLiteral("pin"), QStringLiteral("remiseCode"),
                      m_remiseCode, 6);
        proof->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
        proof->setValidator([serverError](const QString &t) -> std::optional<QString> {
            if (t.trimmed().isEmpty()) return QStringLiteral("Saisissez le code de retrait");
            return serverError(QStringLiteral("code"));
        });
        connect(proof->edit(), &QLineEdit::textChanged, this, [this](const QString &t) {
            m_remiseCode = t;
            m_remiseFieldErrors.removeIf([](const auto &e) { return e.first == QStringLiteral("code"); });
        });
    }
    form->addField(proof);
    card->body()->addWidget(proof);
    FormField *nom = input(QStringLiteral("Nom de la personne qui retire"), QStringLiteral("person"),
                           QStringLiteral("remiseNom"), m_remiseNom, 120);
    nom->setValidator([serverError](const QString &t) -> std::optional<QString> {
        if (t.trimmed().isEmpty()) return QStringLiteral("Saisissez le nom de la personne qui retire");
        return serverError(QStringLiteral("nom"));
    });
    connect(nom->edit(), &QLineEdit::textChanged, this, [this](const QString &t) {
        m_remiseNom = t;
        m_remiseFieldErrors.removeIf([](const auto &e) { return e.first == QStringLiteral("nom"); });
    });
    form->addField(nom);
    card->body()->addWidget(nom);
    // An agent hands over with the pickup code; the switch to an identity document is offered to
    // managers alone.
    if (isManager(currentUser())) {
        auto *toggle = buttons::text(m_parPiece ? QStringLiteral("Utiliser le code de retrait")
                                                : QStringLiteral("Sans code : vérifier une pièce d'identité"),
                                     palette::blue);
        toggle->setObjectName(QStringLiteral("remisePieceToggle"));
        connect(toggle, &QPushButton::clicked, this, [this] {
            m_parPiece = !m_parPiece;
            // The refusals concern the proof just sent, and would mark the new form before
            // anything is typed in it.
            m_remiseFieldErrors.clear();
            m_page->refresh();
            // The focus is queued for after this click, when the rebuilt card holds the input of
            // the new mode. It is looked up by name, as the earlier input belongs to the replaced
            // card.
            QMetaObject::invokeMethod(this, [self = QPointer<DetailsEnvoiScreen>(this)] {
                if (!self) return;
                const QString name = self->m_parPiece ? QStringLiteral("remisePiece") : QStringLiteral("remiseCode");
                if (auto *f = self->findChild<FormField *>(name)) f->edit()->setFocus();
            }, Qt::QueuedConnection);
        });
        card->body()->addWidget(toggle, 0, Qt::AlignLeft);
    }
    card->body()->addWidget(errorLine(QStringLiteral("remiseError"), m_remiseError));
    auto *confirm = buttons::filled(QStringLiteral("Remettre le colis"), QStringLiteral("how_to_reg"), kNavy);
    confirm->setObjectName(QStringLiteral("remiseButton"));
    setRunning(confirm, m_remising, QStringLiteral("Remettre le colis"), QStringLiteral("Remise…"));
    card->body()->addWidget(confirm);
    for (FormField *f : {proof, nom}) connect(f->edit(), &QLineEdit::returnPressed, confirm, &QPushButton::click);
    connect(confirm, &QPushButton::clicked, this, [this, form] {
        // The form covers the proof and the name together. A refusal still kept for either one
        // fails here, so the same refused value is not sent again unchanged.
        if (m_remising || !form->validate()) return;
        _remettreColis();
    });
    // A refusal shows under its field as well.
    if (!m_remiseFieldErrors.isEmpty()) form->validate();
    return card;
}

// Follows the same course as _arriverColis, but with refusals for several fields. The values are
// trimmed here, at sending, so the inputs keep what was typed.
QCoro::Task<void> DetailsEnvoiScreen::_remettreColis() {
    QPointer<DetailsEnvoiScreen> self(this);
    m_remising = true;
    m_remiseError.clear();
    if (auto *b = findChild<QPushButton *>(QStringLiteral("remiseButton")))
        setRunning(b, true, QStringLiteral("Remettre le colis"), QStringLiteral("Remise…"));
    // The kind of proof and its value are taken from the same flag before the wait, so a switch of
    // mode during the request cannot mix them.
    const RemisePreuve preuve = m_parPiece ? RemisePreuve::Piece : RemisePreuve::Code;
    const QString valeur = (m_parPiece ? m_remisePiece : m_remiseCode).trimmed();
    api::WriteKey key = m_remiseKey;
    const ApiResponse r = co_await remettreColis(m_colisId, m_remiseNom.trimmed(), preuve, valeur, key);
    if (!ScreenStack::isMounted(self)) co_return;
    m_remising = false;
    if (!r.ok()) {
        // The form stays as typed, the refusal in red above the button.
        m_remiseError = r.error.value_or(QString());
        // Has to be stored before the fields are validated below, since their validators read the
        // refusals from this member.
        m_remiseFieldErrors = r.fieldErrors;
        if (auto *l = findChild<QLabel *>(QStringLiteral("remiseError"))) {
            l->setText(m_remiseError);
            l->show();
        }
        for (const auto &[field, text] : r.fieldErrors) {
            // Translates the server's field name to the input's object name. A refusal on "code"
            // while the document form is shown finds no input, and the general error line still
            // carries the message.
            const QString name = field == QStringLiteral("code")    ? QStringLiteral("remiseCode")
                                 : field == QStringLiteral("piece") ? QStringLiteral("remisePiece")
                                                                    : QStringLiteral("remiseNom");
            if (auto *f = findChild<FormField *>(name)) f->validate();
        }
        if (auto *b = findChild<QPushButton *>(QStringLiteral("remiseButton")))
            setRunning(b, false, QStringLiteral("Remettre le colis"), QStringLiteral("Remise…"));
        co_return;
    }
    // The proof and the name belong to one handover and are dropped once it succeeds. They stay
    // after a refusal, so the user corrects them instead of typing them again.
    m_remiseCode.clear();
    m_remiseNom.clear();
    m_remisePiece.clear();
    m_remiseFieldErrors.clear();
    afterJourneyStep(r);
}

// ---- cancel ----------------------------------------------------------------------------

QWidget *DetailsEnvoiScreen::buildAnnulationCard() {
    auto *card = new Card;
    named(card, QStringLiteral("annulationCard"));
    card->body()->addWidget(note(QStringLiteral("Rien n'a encore été envoyé : ce colis peut être annulé.")));
    auto *b = buttons::outlined(QStringLiteral("Annuler le colis"), QStringLiteral("cancel"), palette::red);
    b->setObjectName(QStringLiteral("annulerButton"));
    connect(b, &QPushButton::clicked, this, [this] { _annulerColis(); });
    card->body()->addWidget(b);
    return card;
}

// Asks for the reason in a bottom sheet, and sends the request from the sheet's button. This
// coroutine itself waits only for the sheet to close; the request runs in its own coroutine and
// can outlast the sheet.
QCoro::Task<void> DetailsEnvoiScreen::_annulerColis() {
    // One sheet at a time, edit sheets included, as they share m_sheet. The second flag covers a
    // sheet closed while its request still runs: no new cancellation can be opened until the reply
    // is in.
    if (m_sheet || m_canceling) co_return;
    QPointer<DetailsEnvoiScreen> self(this);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("annulationSheet"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(20, 4, 20, 20);
    col->setSpacing(12);
    auto *title = makeTitleLabel(QStringLiteral("Annuler le colis"), theme::type::headline, 700);
    col->addWidget(title);
    col->addWidget(note(QStringLiteral("Le colis restera dans les listes, marqué « Annulé ».")));
    auto *form = new Form(panel);
    FormField *motif = input(QStringLiteral("Motif de l'annulation"), QStringLiteral("edit_note"),
                             QStringLiteral("motifInput"), QString(), 500);
    motif->setValidator([](const QString &t) -> std::optional<QString> {
        if (t.trimmed().isEmpty()) return QStringLiteral("Indiquez le motif");
        return std::nullopt;
    });
    form->addField(motif);
    col->addWidget(motif);
    QLabel *error = errorLine(QStringLiteral("annulationError"), QString());
    col->addWidget(error);
    auto *confirm = buttons::filled(QStringLiteral("Confirmer l'annulation"), QStringLiteral("cancel"), palette::red);
    confirm->setObjectName(QStringLiteral("annulationConfirm"));
    col->addWidget(confirm);
    connect(motif->edit(), &QLineEdit::returnPressed, confirm, &QPushButton::click);
    connect(confirm, &QPushButton::clicked, this, [this, form, motif, error, confirm, panel] {
        if (m_canceling || !form->validate()) return;
        // The inner coroutine captures nothing and takes all it needs as parameters, which are
        // copied into its frame. Captures would live in the lambda object, a temporary that is
        // gone once the call first suspends.
        [](QPointer<DetailsEnvoiScreen> screen, qint64 id, QString text, QPointer<QLabel> err,
           QPointer<QPushButton> button, QPointer<QWidget> sheet) -> QCoro::Task<void> {
            screen->m_canceling = true;
            button->setEnabled(false);
            api::WriteKey key = screen->m_cancelKey;
            const ApiResponse r = co_await annulerColis(id, text, key);
            // The screen is tested first, then each widget of the sheet on its own: the user may
            // have closed the sheet while the screen is still there.
            if (!ScreenStack::isMounted(screen)) co_return;
            screen->m_canceling = false;
            if (button) button->setEnabled(true);
            if (!r.ok()) {
                if (err) {
                    err->setText(r.fieldError(QStringLiteral("motif")).value_or(r.error.value_or(QString())));
                    err->show();
                }
                co_return;
            }
            // Closes the sheet before the lists and the content are refreshed. If the user already
            // closed it, the step is still applied to the screen.
            if (sheet) BottomSheet::finish(sheet, true);
            screen->afterJourneyStep(r);
        }(QPointer<DetailsEnvoiScreen>(this), m_colisId, motif->text().trimmed(), error, confirm, panel);
    });
    // Set before the sheet opens, so that a second click meets the guard at the top. The QPointer
    // becomes null when the panel is destroyed, which allows the next sheet.
    m_sheet = panel;
    SheetOptions opt;
    opt.title = QStringLiteral("Annuler le colis");
    // Queued because the panel is not on screen yet at this point; the focus is given once the
    // event loop runs again.
    QMetaObject::invokeMethod(motif->edit(), [e = QPointer<QLineEdit>(motif->edit())] {
        if (e) e->setFocus();
    }, Qt::QueuedConnection);
    co_await showBottomSheet(this, readableColumn(panel), opt);
    if (!self) co_return;
}

// ---- after a step ----------------------------------------------------------------------

void DetailsEnvoiScreen::afterJourneyStep(const ApiResponse &r) {
    // A reply without a parcel leaves the previous one in place.
    if (const Colis *c = r.dataAs<Colis>()) m_fromReply = *c;
    showSimpleSnackBar(this, r.message.value_or(QString()), palette::green, palette::white);
    // Reads the arrivals again only if the container already holds their notifier; otherwise there
    // is no list in use to bring up to date.
    if (ProviderContainer::current().find<ArrivagesNotifier>()) arrivagesProvider().getAllArrivages();
    // The departures list matters only to the agency the parcel leaves from. A user at the
    // destination skips this request.
    if (_colis && atAgence(_colis->agenceDepart, currentUser())) colisProvider().getAllColis();
    // Called directly because the state is usually Loaded by now, and addHistorique loads only
    // from Idle. It sets Loading before its first wait, so the refresh below does not start a
    // second request.
    _loadHistorique();
    m_page->refresh();
}

// ---- history ---------------------------------------------------------------------------

QCoro::Task<void> DetailsEnvoiScreen::_loadHistorique() {
    QPointer<DetailsEnvoiScreen> self(this);
    m_historiqueState = HistoriqueState::Loading;
    refillHistorique();
    const ApiResponse r = co_await getHistorique(m_colisId);
    if (!self) co_return;
    if (r.ok()) {
        const auto *rows = r.dataAs<QList<ColisHistorique>>();
        // A successful reply without rows counts as an empty history, which shows the "Aucune
        // étape enregistrée." note and not an error.
        m_historique = rows ? *rows : QList<ColisHistorique>();
        m_historiqueState = HistoriqueState::Loaded;
    } else {
        m_historiqueError = r.error.value_or(QString());
        m_historiqueState = HistoriqueState::Failed;
    }
    refillHistorique();
}

QWidget *DetailsEnvoiScreen::buildHistoriqueCard() {
    auto *card = new Card(QStringLiteral("Historique"), QStringLiteral("history"), kNavy);
    named(card, QStringLiteral("historiqueCard"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("historiqueBody"));
    // refillHistorique casts this layout to QVBoxLayout without a check, so the body must keep a
    // layout of that type.
    new QVBoxLayout(body);
    body->layout()->setContentsMargins(0, 0, 0, 0);
    body->layout()->setSpacing(0);
    card->body()->addWidget(body);
    // Points at the newest body. A load begun under an earlier card therefore fills the card now
    // on screen.
    m_historiqueBody = body;
    refillHistorique();
    return card;
}

// Empties the body and draws the current state again, so it can be called at any moment and any
// number of times.
void DetailsEnvoiScreen::refillHistorique() {
    QWidget *body = m_historiqueBody;
    // No card is built, or it has been destroyed. Nothing is lost, as the next buildHistoriqueCard
    // draws from the members.
    if (!body) return;
    auto *layout = static_cast<QVBoxLayout *>(body->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both are released here. The
        // widget goes through deleteLater, which waits for the event loop in case one of its
        // events is still being handled.
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    switch (m_historiqueState) {
    case HistoriqueState::Idle:
    case HistoriqueState::Loading:
        layout->addWidget(new ProgressIndicator(24, kOrange), 0, Qt::AlignHCenter);
        return;
    case HistoriqueState::Failed: {
        auto *l = errorLine(QStringLiteral("historiqueError"), QStringLiteral("Erreur : ") + m_historiqueError);
        layout->addWidget(l);
        return;
    }
    case HistoriqueState::Loaded:
        break;
    }
    if (m_historique.isEmpty()) {
        layout->addWidget(note(QStringLiteral("Aucune étape enregistrée.")));
        return;
    }
    for (int i = 0; i < m_historique.size(); ++i) {
        const ColisHistorique &h = m_historique[i];
        const historique::Lines lines = historique::linesOf(h);
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("historiqueRow"));
        // Keeps the raw action code on the row, beside the translated text, so a row can be
        // recognised without reading its label.
        row->setProperty("action", h.action.value_or(QString()));
        auto *h1 = new QHBoxLayout(row);
        h1->setContentsMargins(0, 8, 0, 8);
        h1->setSpacing(12);
        auto *dot = icons::label(historique::iconOf(h.action), 20, lines.warning ? kOrange : kNavy);
        h1->addWidget(dot, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *top = new QHBoxLayout;
        auto *what = new QLabel(lines.action);
        what->setObjectName(QStringLiteral("historiqueAction"));
        what->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 700;")
                                .arg(palette::text.name())
                                .arg(theme::type::body));
        top->addWidget(what, 1);
        auto *when = new QLabel(lines.date);
        when->setObjectName(QStringLiteral("historiqueDate"));
        when->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(kGrey.name()).arg(theme::type::caption));
        top->addWidget(when, 0, Qt::AlignRight);
        texts->addLayout(top);
        auto *who = note(lines.who);
        who->setObjectName(QStringLiteral("historiqueUser"));
        texts->addWidget(who);
        // Steps without values get no third line, and a warning colours the values orange like the
        // icon.
        if (!lines.values.isEmpty()) {
            auto *values = note(lines.values, lines.warning ? kOrange : palette::text);
            values->setObjectName(QStringLiteral("historiqueValues"));
            texts->addWidget(values);
        }
        h1->addLayout(texts, 1);
        layout->addWidget(row);
        // Separators go between rows and not after the last: three steps give two lines.
        if (i + 1 < m_historique.size()) {
            auto *sep = new QFrame;
            sep->setFixedHeight(1);
            sep->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::grey200.name()));
            layout->addWidget(sep);
        }
    }
}
