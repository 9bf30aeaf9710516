/*
 * Builds the form that registers a parcel, checks it, sends it and reports the result. A press on
 * save, or a submit request from the payment choice, goes through submit, which validates and
 * starts _storeColis; the response then reaches _showOutcome, which opens the parcel's details,
 * shows an error or asks about a name conflict. The Input enum, the m_inputs list and the object
 * names share one order, and input() relies on it. Dialogs, pickers and sends are coroutines: the
 * screen may be gone when they resume, so each one tests its QPointer before touching a member
 * again.
 */
#include "screens/colis/home-colis/enregistrement_colis.h"

#include "platform/formats.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/card.h"
#include "platform/widgets/desktop.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/when_shown.h"
#include "providers/clients_provider.h"
#include "providers/colis_provider.h"
#include "screens/caisse/caisse_requise.h"
#include "screens/caisse/paiement_choice.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/home-colis/client_selector_sheet.h"
#include "screens/constants.h"
#include "screens/destination.h"
#include "services/colis_service.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The message is copied into the returned function, because the field keeps that function long
// after this call ends. As in the other checks here, an empty optional means the text passes and a
// string is the error to show.
Validator required(const QString &message) {
    return [message](const QString &t) -> std::optional<QString> {
        if (t.isEmpty()) return message;
        return std::nullopt;
    };
}

// Amounts go out as typed: an amount that does not read is refused here rather than
// sent as 0.
std::optional<QString> amountProblem(const QString &t) {
    const std::optional<double> v = formats::readAmount(t);
    // The missing value is tested first, so the later tests can read it. isfinite keeps out
    // infinity and NaN, which the comparisons alone would not fully catch. "0" passes, while -1
    // and 1e15 are refused; below that limit a double still holds whole numbers exactly.
    if (!v || !std::isfinite(*v) || *v < 0 || *v >= 1e15) return QStringLiteral("Montant invalide");
    return std::nullopt;
}

// Accepts 1 to 100000, both ends included: 0 and 100001 are refused, and so is text that readCount
// cannot turn into a number.
std::optional<QString> countProblem(const QString &t) {
    const std::optional<qint64> n = formats::readCount(t);
    if (!n || *n < 1 || *n > 100000) return QStringLiteral("Nombre invalide");
    return std::nullopt;
}

// Joins the decoration, keyboard hint and optional check of one field. The hints only advise the
// input method, so letters can still arrive in a numeric field and the validator has to refuse
// them. An empty validator leaves the field optional, as for the nature and the contents.
FormField *makeField(const QString &label, const QString &icon, Validator v,
                     Qt::InputMethodHints hints = {}) {
    FieldDecoration d = inputDecorationMethod(label);
    d.prefixIcon = icon;
    auto *f = new FormField(d);
    f->edit()->setInputMethodHints(hints);
    f->edit()->setMaxLength(1000);
    if (v) f->setValidator(std::move(v));
    return f;
}

QWidget *header() {
    auto *h = new QWidget;
    // The style rule below selects by this name, so the dark background stays on the header and
    // does not spread to its labels.
    h->setObjectName(QStringLiteral("enregistrementHeader"));
    h->setAttribute(Qt::WA_StyledBackground, true);
    h->setStyleSheet(QStringLiteral("#enregistrementHeader { background: %1; }")
                         .arg(QColor(0x1A, 0x3A, 0x6B).name()));
    auto *col = new QVBoxLayout(h);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Nouvel envoi"));
    title->setFont(theme::font(theme::type::display, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    auto *sub = new QLabel(QStringLiteral("Remplissez les informations du colis"));
    sub->setFont(theme::font(theme::type::body));
    sub->setStyleSheet(QStringLiteral("color: rgba(255,255,255,190);"));
    col->addWidget(title);
    col->addWidget(sub);
    return h;
}

} // namespace

// Creates the inputs first and puts them into cards afterwards, so that their order in m_inputs
// does not depend on where they appear on screen.
EnregistrementScreen::EnregistrementScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EnregistrementScreen"));
    // A QWidget subclass paints a background from its style sheet only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("#EnregistrementScreen { background: %1; }").arg(palette::grey100.name()));
    // Loading before the first search; the form never rebuilds from it.
    clientProvider();
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(header());

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("enregistrementForm"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 24);
    col->setSpacing(16);

    auto *destination =
        new Card(QStringLiteral("Destination"), QStringLiteral("place"), palette::orange);
    m_destination =
        new PickerField(QStringLiteral("Ville de destination"), QStringLiteral("chevron_right"));
    m_destination->setObjectName(QStringLiteral("destinationField"));
    m_destination->setPlaceholder(QStringLiteral("Choisir une agence"));
    connect(m_destination, &PickerField::activated, this, [this] { _selectDestination(); });
    // The destination is a picker and not a FormField, so it joins the validation through a rule
    // of its own. The rule reads the text shown in the picker and reports into the picker's error
    // label.
    m_form->addRule(
        [this]() -> std::optional<QString> {
            if (m_destination->value().isEmpty())
                return QStringLiteral("Sélectionnez une destination");
            return std::nullopt;
        },
        m_destination->errorLabel());
    destination->body()->addWidget(m_destination);
    col->addWidget(destination);

    // Builds either telephone field. The flag is captured by value and tells _searchClient which
    // telephone to read and which pair of fields to fill, so both sides share one search path.
    const auto phone = [this](const QString &label, bool expediteur) {
        FormField *f = makeField(label, QStringLiteral("phone"),
                                 required(QStringLiteral("Numéro de téléphone requis")),
                                 Qt::ImhDialableCharactersOnly);
        QToolButton *search = f->addTrailingAction(QStringLiteral("search"), palette::blue,
                                                   QStringLiteral("Rechercher un client"));
        search->setObjectName(QStringLiteral("searchClientButton"));
        connect(search, &QToolButton::clicked, this,
                [this, expediteur] { _searchClient(expediteur); });
        // Enter in a telephone field runs the search rather than the save.
        connect(f->edit(), &QLineEdit::returnPressed, this,
                [this, expediteur] { _searchClient(expediteur); });
        return f;
    };
    // The order must be that of the Input enum, since input() uses the enum value as the position:
    // Input::Nombre is 6 and finds the seventh entry. A field added or moved here must change in
    // the enum and in the names below as well.
    m_inputs = {
        phone(QStringLiteral("Téléphone expéditeur"), true),
        makeField(QStringLiteral("Nom expéditeur"), QStringLiteral("person"),
                  required(QStringLiteral("Nom de l'expéditeur requis"))),
        phone(QStringLiteral("Téléphone destinataire"), false),
        makeField(QStringLiteral("Nom destinataire"), QStringLiteral("person_outline"),
                  required(QStringLiteral("Nom du destinataire requis"))),
        makeField(QStringLiteral("Nature du colis"), QStringLiteral("category"), {}),
        makeField(QStringLiteral("Contenu du colis"), QStringLiteral("inventory_2"), {}),
        makeField(
            QStringLiteral("Nombre de colis"), QStringLiteral("format_list_numbered"),
            [](const QString &t) -> std::optional<QString> {
                // Empty text is caught before countProblem, so the clerk is asked for a number
                // rather than told that it is invalid.
                if (t.isEmpty()) return QStringLiteral("Indiquez le nombre");
                return countProblem(t);
            },
            Qt::ImhDigitsOnly),
        makeField(
            QStringLiteral("Valeur (FCFA)"), QStringLiteral("savings"),
            [](const QString &t) -> std::optional<QString> {
                // Empty is a value of 0; anything typed must read.
                if (t.trimmed().isEmpty()) return std::nullopt;
                return amountProblem(t);
            },
            Qt::ImhFormattedNumbersOnly),
        makeField(
            QStringLiteral("Tarif (FCFA)"), QStringLiteral("payments"),
            [](const QString &t) -> std::optional<QString> {
                // Unlike the value, the fee may not be left blank: a free parcel needs a typed 0,
                // which amountProblem accepts.
                if (t.isEmpty()) return QStringLiteral("Tarif requis (0 si gratuit)");
                return amountProblem(t);
            },
            Qt::ImhFormattedNumbersOnly),
    };
    // Must have one name for each entry of m_inputs, in the same order, because the loop below
    // indexes both with the same i.
    static const char *const names[] = {"expediteurTelephone",
                                        "expediteurName",
                                        "destinataireTelephone",
                                        "destinataireName",
                                        "nature",
                                        "contenu",
                                        "nombre",
                                        "valeur",
                                        "tarif"};
    for (int i = 0; i < m_inputs.size(); ++i) {
        m_inputs[i]->setObjectName(QString::fromLatin1(names[i]));
        m_form->addField(m_inputs[i]);
    }
    // Made right after the fee: Tab goes from the fee to the chips, then to their fields.
    m_paiement = new PaiementChoice;
    m_paiement->addTo(m_form);
    // Submitting from the payment fields takes the same path as the save button, so the saving
    // guard and the validation apply there too.
    connect(m_paiement, &PaiementChoice::submitRequested, this, &EnregistrementScreen::submit);

    auto *sender =
        new Card(QStringLiteral("Expéditeur"), QStringLiteral("person"), QColor(0x1A, 0x3A, 0x6B));
    sender->body()->addWidget(input(Input::ExpediteurTelephone));
    sender->body()->addWidget(input(Input::ExpediteurName));
    auto *receiver =
        new Card(QStringLiteral("Destinataire"), QStringLiteral("person_pin"), palette::green);
    receiver->body()->addWidget(input(Input::DestinataireTelephone));
    receiver->body()->addWidget(input(Input::DestinataireName));
    auto *parcel = new Card(QStringLiteral("Informations sur le colis"),
                            QStringLiteral("inventory_2"), palette::blue);
    parcel->body()->addWidget(input(Input::Nature));
    parcel->body()->addWidget(input(Input::Contenu));
    parcel->body()->addWidget(input(Input::Nombre));
    auto *finance =
        new Card(QStringLiteral("Finance"), QStringLiteral("payments"), palette::orange);
    auto *amounts = new QHBoxLayout;
    amounts->setSpacing(12);
    // Equal stretch gives each amount half the row. Top alignment keeps the two inputs level when
    // one of them grows taller than the other.
    amounts->addWidget(input(Input::Valeur), 1, Qt::AlignTop);
    amounts->addWidget(input(Input::Tarif), 1, Qt::AlignTop);
    finance->body()->addLayout(amounts);
    finance->body()->addWidget(m_paiement);

    // Narrow, one card under the other; on a desktop window, two by two.
    auto *cards = new QGridLayout;
    cards->setSpacing(16);
    col->addLayout(cards);
    const QList<QWidget *> pairs{sender, receiver, parcel, finance};
    // Takes the four cards out of the grid and places them again. When wide, i / 2 and i % 2 give
    // sender (0,0), receiver (0,1), parcel (1,0) and finance (1,1); when narrow they fill rows 0
    // to 3 of the first column.
    const auto arrange = [cards, pairs, content](bool wide) {
        for (QWidget *card : pairs) cards->removeWidget(card);
        for (int i = 0; i < pairs.size(); ++i) {
            if (wide) cards->addWidget(pairs[i], i / 2, i % 2, Qt::AlignTop);
            else cards->addWidget(pairs[i], i, 0);
        }
        cards->setColumnStretch(0, 1);
        // Back in the narrow layout the second column is empty, and a stretch left at 1 would
        // still let it claim width.
        cards->setColumnStretch(1, wide ? 1 : 0);
        content->setMaximumWidth(wide ? 2 * theme::readableWidth : theme::readableWidth);
    };
    // Lays the cards out once for the present width; the registration on the next line repeats it
    // when the width class changes.
    arrange(desktop::isWide(this));
    desktop::onWideChanged(this, arrange);
    // Holds the button on page 0 and the progress indicator on page 1, the indexes setSaving uses.
    // The fixed height keeps the form from jumping when they swap.
    m_saveSlot = new QStackedWidget;
    m_saveSlot->setFixedHeight(52);
    m_save = buttons::filled(QStringLiteral("Enregistrer"), QStringLiteral("save"),
                             QColor(0xE8, 0x77, 0x22));
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setMinimumHeight(52);
    connect(m_save, &QPushButton::clicked, this, &EnregistrementScreen::submit);
    auto *progressBox = new QWidget;
    auto *pl = new QHBoxLayout(progressBox);
    pl->setContentsMargins(0, 0, 0, 0);
    auto *progress = new ProgressIndicator(36, QColor(0xE8, 0x77, 0x22));
    progress->setObjectName(QStringLiteral("savingIndicator"));
    pl->addWidget(progress, 0, Qt::AlignCenter);
    m_saveSlot->addWidget(m_save);
    m_saveSlot->addWidget(progressBox);
    col->addWidget(m_saveSlot);
    col->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("enregistrementScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(readableColumn(content));
    // Lets the grey background of the screen show behind the cards.
    scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    outer->addWidget(scroll, 1);
    // Has to come after both the fee field and the save button exist, as the payment choice is
    // placed between them.
    m_paiement->placeInTabOrder(input(Input::Tarif)->edit(), m_save);
    setFocusProxy(input(Input::ExpediteurTelephone));
}

EnregistrementScreen::~EnregistrementScreen() = default;

// The cast is valid only while the enum and m_inputs keep the same order and length.
FormField *EnregistrementScreen::input(Input which) const {
    return m_inputs.at(int(which));
}

// Sets the id that will be sent together with the text that is shown; the two must change
// together, because validation looks at the text while the send uses the id.
void EnregistrementScreen::setDestination(const Agence &agence) {
    m_destinationId = agence.id.value_or(0);
    // An agency without a city is shown by its name.
    QString shown = agence.city.value_or(QString());
    if (shown.isEmpty()) shown = agence.name.value_or(QString());
    m_destination->setValue(shown);
    // A message left by an earlier failed validation goes away as soon as a destination is set,
    // without waiting for the next submit.
    m_destination->setError(QString());
}

QCoro::Task<void> EnregistrementScreen::_selectDestination() {
    QPointer<EnregistrementScreen> self(this);
    ScreenStack *stack = ScreenStack::of(this);
    if (!stack) co_return;
    const std::optional<QVariant> picked = co_await stack->pushForResult(new DestinationScreen);
    // The mounted test comes first, since the screen may have closed while the picker was open.
    // Leaving the picker without a choice, or getting something other than an agency, keeps the
    // previous destination.
    if (!ScreenStack::isMounted(self) || !picked || !picked->canConvert<Agence>()) co_return;
    setDestination(picked->value<Agence>());
}

// Reads one telephone field, lets the clerk pick among the known clients that match, then fills in
// the telephone and name of that side only.
QCoro::Task<void> EnregistrementScreen::_searchClient(bool expediteur) {
    QPointer<EnregistrementScreen> self(this);
    FormField *phone =
        input(expediteur ? Input::ExpediteurTelephone : Input::DestinataireTelephone);
    const QString text = phone->text().trimmed();
    // Counted after trimming, so "77 " has two characters and is refused while "771" starts the
    // search.
    if (text.size() < 3) {
        showSimpleSnackBar(this, QStringLiteral("Entrez au moins 3 chiffres"), palette::orange,
                           palette::white);
        co_return;
    }
    const std::optional<Clients> chosen = co_await pickKnownClient(this, text);
    if (!ScreenStack::isMounted(self) || !chosen) co_return;
    // Both fields are overwritten, even when the client has no name on record: the name then
    // becomes empty and the required check asks for it on save.
    phone->setText(chosen->phoneNumber.value_or(QString()));
    input(expediteur ? Input::ExpediteurName : Input::DestinataireName)
        ->setText(chosen->name.value_or(QString()));
}

void EnregistrementScreen::submit() {
    // A second press while a save runs sends nothing.
    if (m_saving) return;
    if (!m_form->validate()) return;
    // The coroutine runs at once up to its first wait, so m_saving is already true when submit
    // returns and a quick second press stops at the guard above.
    _storeColis();
}

// The flag and the visible page change together: while saving, the indicator takes the button's
// place.
void EnregistrementScreen::setSaving(bool saving) {
    m_saving = saving;
    m_saveSlot->setCurrentIndex(saving ? 1 : 0);
}

QCoro::Task<void> EnregistrementScreen::_storeColis() {
    QPointer<EnregistrementScreen> self(this);
    setSaving(true);
    const auto text = [this](Input i) { return input(i)->text().trimmed(); };
    // The validators let only readable numbers through.
    const qint64 nombre = formats::readCount(input(Input::Nombre)->text()).value_or(0);
    const double valeur = formats::readAmount(input(Input::Valeur)->text()).value_or(0);
    const double tarif = formats::readAmount(input(Input::Tarif)->text()).value_or(0);
    // All the values are copied to locals before the first wait. The second send further down
    // therefore posts the same parcel, even if the fields were edited in the meantime.
    const QString expName = text(Input::ExpediteurName),
                  expPhone = text(Input::ExpediteurTelephone);
    const QString destName = text(Input::DestinataireName),
                  destPhone = text(Input::DestinataireTelephone);
    const QString nature = text(Input::Nature), contenu = text(Input::Contenu);
    const qint64 destinationId = m_destinationId;
    const MoyenPaiement paiement = m_paiement->value();
    api::WriteKey key = m_saveKey;
    ApiResponse r = co_await storeColis(expName, expPhone, destName, destPhone, destinationId,
                                        nature, valeur, tarif, contenu, nombre, key, paiement);
    // Only the existence of the screen is tested here. One that still exists but is no longer
    // mounted has to go on, so that setSaving(false) is reached below.
    if (!self) co_return;
    // No open till: the clerk may open his here, and the same parcel goes once more.
    if (isCaisseRequise(r) && ScreenStack::isMounted(self)) {
        const bool opened = co_await ouvrirCaisseRequise(this, r.error.value_or(QString()),
                                                         palette::red, palette::white);
        if (!self) co_return;
        // Without an opened till the save ends here: the button comes back, the form keeps its
        // text and no outcome is shown.
        if (!opened || !ScreenStack::isMounted(self)) {
            setSaving(false);
            co_return;
        }
        r = co_await storeColis(expName, expPhone, destName, destPhone, destinationId, nature,
                                valeur, tarif, contenu, nombre, key, paiement);
        if (!self) co_return;
    }
    setSaving(false);
    if (!ScreenStack::isMounted(self)) co_return;
    // Only a success empties the form; after an error the clerk's entries stay for another try.
    // The form is cleared before the outcome is shown, which is possible because the outcome reads
    // the response alone.
    if (r.ok()) {
        colisProvider().getAllColis();
        _clearForm();
    }
    // A clerk who went to another tab meanwhile finds the outcome when he comes back.
    whenShown(this, [this, r] { _showOutcome(r); });
}

// Ends in one of three ways: success opens the details, an error that carries a name opens the
// conflict dialog, and any other error shows its text.
void EnregistrementScreen::_showOutcome(const ApiResponse &r) {
    if (r.ok()) {
        showSimpleSnackBar(this, r.message.value_or(QString()), palette::green, palette::white);
        // A success without a parcel in its data still opens the details screen, with id 0 and the
        // withdrawal code from the response.
        const Colis *colis = r.dataAs<Colis>();
        if (ScreenStack *stack = ScreenStack::of(this))
            stack->push(new DetailsEnvoiScreen(colis ? colis->id.value_or(0) : 0, r.codeRetrait));
        return;
    }
    if (r.name && !r.name->isEmpty()) {
        _showConflictDialog(r);
        return;
    }
    showSimpleSnackBar(this, r.error.value_or(QString()), palette::red, palette::white);
}

// Takes the response by value because the coroutine outlives its caller while the dialog is open.
// The name must be set, as it is dereferenced for the button label; _showOutcome checks that
// before calling.
QCoro::Task<void> EnregistrementScreen::_showConflictDialog(ApiResponse r) {
    QPointer<EnregistrementScreen> self(this);
    DialogParams params;
    params.title = QStringLiteral("Numéro existant");
    params.titleIcon = QStringLiteral("info");
    params.titleIconColor = palette::orange;
    params.text = r.error.value_or(QString()) +
                QStringLiteral("\n\nUtilisez ce nom ou changez le numéro de téléphone.");
    params.buttons = {
        {QStringLiteral("OK"), QStringLiteral("ok"), palette::grey600},
        {QStringLiteral("Utiliser : ") + *r.name, QStringLiteral("use"), palette::blue, true}};
    const std::optional<QString> answer = co_await showChoiceDialog(this, params);
    if (!ScreenStack::isMounted(self) || answer != QStringLiteral("use")) co_return;
    // The response tells which side the name belongs to. Only that name field changes and nothing
    // is sent again, so the clerk still has to press save; an unknown side leaves the form as it
    // is.
    const QString side = r.client.value_or(QString());
    if (side == QLatin1String("expediteur"))
        input(Input::ExpediteurName)->setText(*r.name);
    else if (side == QLatin1String("destinataire"))
        input(Input::DestinataireName)->setText(*r.name);
}

void EnregistrementScreen::_clearForm() {
    for (FormField *f : m_inputs)
        f->clear();
    // The id goes back to 0 along with the shown text, so that the next parcel cannot carry the
    // previous destination.
    m_destinationId = 0;
    m_destination->setValue(QString());
    m_paiement->reset();
}
