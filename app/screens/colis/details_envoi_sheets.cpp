// The correction sheets of the details screen: the parcel and one of its two clients.
#include "screens/colis/details_envoi.h"

#include "platform/formats.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "providers/colis_provider.h"
#include "screens/caisse/caisse_requise.h"
#include "screens/constants.h"
#include "screens/destination.h"
#include "services/caisse_service.h"
#include "services/client_service.h"
#include "services/colis_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kNavy(0x1A, 0x3A, 0x6B);
const QColor kOrange(0xE8, 0x77, 0x22);

// Builds a labelled line edit whose validator refuses empty text with the message given. The count
// and amount fields set a validator of their own afterwards, which repeats that empty test. The
// message is captured by value because the validator runs long after this call has returned.
FormField *sheetInput(const QString &label, const QString &icon, const QString &name,
                      const QString &whenEmpty, Qt::InputMethodHints hints = {}) {
    FieldDecoration d = inputDecorationMethod(label);
    d.prefixIcon = icon;
    auto *f = new FormField(d);
    f->setObjectName(name);
    f->edit()->setInputMethodHints(hints);
    f->edit()->setMaxLength(1000);
    f->setValidator([whenEmpty](const QString &t) -> std::optional<QString> {
        if (t.isEmpty()) return whenEmpty;
        return std::nullopt;
    });
    return f;
}

// Numbers must read: a correction sending 0 would overwrite the stored value.
Validator amountInput() {
    return [](const QString &t) -> std::optional<QString> {
        if (t.isEmpty()) return QStringLiteral("Requis");
        const std::optional<double> v = formats::readAmount(t);
        // The finite test is needed beside the range: NaN is neither below 0 nor at least 1e15, so
        // the comparisons alone would let it through. 0 is accepted, and the upper bound itself is
        // refused.
        if (!v || !std::isfinite(*v) || *v < 0 || *v >= 1e15)
            return QStringLiteral("Montant invalide");
        return std::nullopt;
    };
}

// The amount as the backend wrote it, shown as the clerk would type it.
QString amountText(const QString &written) {
    const double v = formats::readDecimalLenient(written);
    // Whole values lose their decimals and others get two: 1500.0 gives "1500", 1500.5 gives
    // "1500.50". QString::number uses the C locale, so the separator is a point and thousands are
    // not grouped.
    return QString::number(v, 'f', v == std::floor(v) ? 0 : 2);
}

} // namespace

// Wraps the given content in the common frame with title and save button, then waits until the
// sheet closes. The caller must have set m_sheetForm and its fields beforehand, because the button
// validates through that member before it runs save. Parameters are taken by value so that they
// live in the coroutine across the wait.
QCoro::Task<void> DetailsEnvoiScreen::_showModernSheet(QString title, QWidget *content,
                                                       std::function<void()> save) {
    QPointer<DetailsEnvoiScreen> self(this);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("editSheet"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(20, 4, 20, 20);
    col->setSpacing(14);
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("sheetTitle"));
    t->setWordWrap(true);
    t->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                         .arg(kNavy.name())
                         .arg(theme::type::headline));
    col->addWidget(t);
    col->addWidget(content);
    auto *button = buttons::filled(QStringLiteral("Enregistrer"), QString(), kOrange);
    button->setObjectName(QStringLiteral("sheetSaveButton"));
    button->setMinimumHeight(48);
    col->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, save] {
        // m_sheetSaving is tested first, so a second tap during a running write neither sends
        // again nor touches the error messages. save runs once the fields are valid, and the
        // update methods rely on that.
        if (m_sheetSaving || !m_sheetForm || !m_sheetForm->validate()) return;
        save();
    });
    // A sheet closed during its save leaves the flag raised until the answer comes. Lowering it
    // here lets the button of the new sheet respond at once.
    m_sheetSaving = false;
    m_sheet = panel;
    SheetOptions opt;
    opt.title = title;
    co_await showBottomSheet(this, panel, opt);
    // The form is a child of the sheet's content and must not be used once the sheet is gone. The
    // screen itself may have been destroyed during the wait, hence the check before touching a
    // member.
    if (self) m_sheetForm = nullptr;
}

// Builds the parcel form, fills it from the copy received and passes it to _showModernSheet. That
// copy later supplies the id to save under, while the corrected values are read back from the
// widgets.
QCoro::Task<void> DetailsEnvoiScreen::_openBottomSheet(Colis colis) {
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_sheetForm = new Form(content);
    m_destinationInput =
        new PickerField(QStringLiteral("Destination"), QStringLiteral("chevron_right"));
    m_destinationInput->setObjectName(QStringLiteral("destinationInput"));
    // Opened: the agency's name; after a pick: its city.
    m_destinationInput->setValue(
        colis.agenceDestination ? colis.agenceDestination->name.value_or(QString()) : QString());
    // The picker holds nothing but text, so the id to send is kept beside it, with 0 for no known
    // agency. _selectDestination() must change both together.
    m_editDestinationId = colis.agenceDestination ? colis.agenceDestination->id.value_or(0) : 0;
    connect(m_destinationInput, &PickerField::activated, this, [this] { _selectDestination(); });
    // The rule captures this sheet's own picker, since m_destinationInput is assigned anew each
    // time a sheet opens.
    PickerField *dest = m_destinationInput;
    m_sheetForm->addRule(
        [dest]() -> std::optional<QString> {
            // The displayed text is tested, not the id: a parcel whose agency has no name needs a
            // new pick before it can be saved.
            if (dest->value().isEmpty()) return QStringLiteral("Sélectionnez une destination");
            return std::nullopt;
        },
        dest->errorLabel());
    m_natureInput = sheetInput(QStringLiteral("Nature du colis"), QStringLiteral("category"),
                               QStringLiteral("natureInput"), QStringLiteral("Indiquez la nature"));
    m_countInput = sheetInput(QStringLiteral("Nombre de colis"),
                              QStringLiteral("format_list_numbered"), QStringLiteral("countInput"),
                              QStringLiteral("Indiquez le nombre"), Qt::ImhDigitsOnly);
    m_countInput->setValidator([](const QString &t) -> std::optional<QString> {
        if (t.isEmpty()) return QStringLiteral("Indiquez le nombre");
        const std::optional<qint64> n = formats::readCount(t);
        // Both bounds are included: 1 and 100000 pass, 0 and 100001 are refused.
        if (!n || *n < 1 || *n > 100000) return QStringLiteral("Nombre invalide");
        return std::nullopt;
    });
    m_valueInput = sheetInput(QStringLiteral("Valeur (FCFA)"), QStringLiteral("savings"),
                              QStringLiteral("valueInput"), QStringLiteral("Requis"),
                              Qt::ImhFormattedNumbersOnly);
    m_valueInput->setValidator(amountInput());
    m_feeInput = sheetInput(QStringLiteral("Tarif (FCFA)"), QStringLiteral("payments"),
                            QStringLiteral("feeInput"), QStringLiteral("Requis"),
                            Qt::ImhFormattedNumbersOnly);
    m_feeInput->setValidator(amountInput());
    m_natureInput->setText(colis.nature.value_or(QString()));
    // An unknown count leaves the field empty, so the clerk has to supply one instead of
    // confirming an invented number.
    m_countInput->setText(colis.nombre ? QString::number(*colis.nombre) : QString());
    m_valueInput->setText(amountText(colis.valeur));
    m_feeInput->setText(amountText(colis.tarif));
    for (FormField *f : {m_natureInput, m_countInput, m_valueInput, m_feeInput})
        m_sheetForm->addField(f);
    col->addWidget(m_destinationInput);
    col->addWidget(m_natureInput);
    col->addWidget(m_countInput);
    auto *amounts = new QHBoxLayout;
    amounts->setSpacing(12);
    amounts->addWidget(m_valueInput, 1, Qt::AlignTop);
    amounts->addWidget(m_feeInput, 1, Qt::AlignTop);
    col->addLayout(amounts);
    QString title = QStringLiteral("Modifier l'envoi : ") + colis.reference.value_or(QString());
    // The returned task is not awaited. QCoro tasks start at the call and run on when the task
    // object is dropped, so the button handler returns while the write continues.
    std::function<void()> save = [this, colis] { _updateColis(colis); };
    co_await _showModernSheet(std::move(title), content, std::move(save));
}

QCoro::Task<void> DetailsEnvoiScreen::_selectDestination() {
    QPointer<DetailsEnvoiScreen> self(this);
    ScreenStack *stack = ScreenStack::of(this);
    if (!stack) co_return;
    // The sheet lies over the window: it steps aside while the picker is shown.
    QPointer<BottomSheet> sheet = BottomSheet::of(m_sheet);
    if (sheet) sheet->hide();
    const std::optional<QVariant> picked = co_await stack->pushForResult(new DestinationScreen);
    // Comes before the early return so that a cancelled pick brings the sheet back too. The
    // guarded pointer covers a sheet destroyed while the picker was open.
    if (sheet) sheet->show();
    if (!ScreenStack::isMounted(self) || !m_sheet || !picked || !picked->canConvert<Agence>())
        co_return;
    const Agence a = picked->value<Agence>();
    m_editDestinationId = a.id.value_or(0);
    QString shown = a.city.value_or(QString());
    // The city is preferred and the name is the fallback; if both are missing the field becomes
    // empty and the form's rule refuses the save.
    if (shown.isEmpty()) shown = a.name.value_or(QString());
    m_destinationInput->setValue(shown);
    // Removes the message that an earlier refused save may have left under the picker.
    m_destinationInput->setError(QString());
}

// Sends the correction, offers to open a till if the answer asks for one, then closes the sheet on
// success. Everything needed is read into locals before the first wait, because the sheet and its
// fields can disappear during it. On failure the sheet stays open with what was typed, ready for
// another attempt.
QCoro::Task<void> DetailsEnvoiScreen::_updateColis(Colis colis) {
    QPointer<DetailsEnvoiScreen> self(this);
    QPointer<QWidget> sheet = m_sheet;
    m_sheetSaving = true;
    api::WriteKey key = m_colisKey;
    const qint64 id = colis.id.value_or(0), destinationId = m_editDestinationId;
    const QString nature = m_natureInput->text().trimmed();
    // The validators use these same readers, so after validation the fallback 0 is not reached. A
    // caller that skipped validate() could send 0 and overwrite the stored value.
    const qint64 nombre = formats::readCount(m_countInput->text()).value_or(0);
    const double valeur = formats::readAmount(m_valueInput->text()).value_or(0);
    const double tarif = formats::readAmount(m_feeInput->text()).value_or(0);
    ApiResponse r = co_await updateColis(id, destinationId, nature, nombre, valeur, tarif, key);
    if (!ScreenStack::isMounted(self)) co_return;
    // A changed fee goes into the corrector's till: without one open, he may open it here,
    // and the same correction goes once more.
    if (isCaisseRequise(r)) {
        const bool opened = co_await ouvrirCaisseRequise(this, r.error.value_or(QString()),
                                                         palette::red, palette::white);
        if (!ScreenStack::isMounted(self)) co_return;
        if (opened) {
            // Sends the same values with the same key. There is no loop: if the till is asked for
            // again, the answer is reported below like any other error.
            r = co_await updateColis(id, destinationId, nature, nombre, valeur, tarif, key);
            if (!ScreenStack::isMounted(self)) co_return;
        } else {
            // The till was not opened: the flag is lowered so that the button works again, and the
            // sheet stays as it was. Without this the form could not be saved until reopened.
            m_sheetSaving = false;
            co_return;
        }
    }
    m_sheetSaving = false;
    if (!r.ok()) {
        showSimpleSnackBar(this, r.error.value_or(QString()), palette::red, palette::white);
        co_return;
    }
    colisProvider().getAllColis();
    // The write may have succeeded after the sheet was closed; the fields are touched and the
    // sheet finished just when it still exists.
    if (sheet) {
        for (FormField *f : {m_natureInput, m_countInput, m_valueInput, m_feeInput})
            f->clear();
        BottomSheet::finish(sheet, true);
    }
    showSimpleSnackBar(this, r.message.value_or(QString()), palette::green, palette::white);
}

// Same course as _openBottomSheet() with two text fields. role appears in the title alone; the
// client to change is identified by the copy captured in the save callback.
QCoro::Task<void> DetailsEnvoiScreen::_openBottomSheetClient(Clients client, QString role) {
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_sheetForm = new Form(content);
    m_nameInput = sheetInput(QStringLiteral("Nom"), QStringLiteral("person"),
                             QStringLiteral("nameInput"), QStringLiteral("Indiquez le nom"));
    m_phoneInput = sheetInput(QStringLiteral("Téléphone"), QStringLiteral("phone"),
                              QStringLiteral("phoneInput"), QStringLiteral("Indiquez le téléphone"),
                              Qt::ImhDialableCharactersOnly);
    m_nameInput->setText(client.name.value_or(QString()));
    m_phoneInput->setText(client.phoneNumber.value_or(QString()));
    m_sheetForm->addField(m_nameInput);
    m_sheetForm->addField(m_phoneInput);
    col->addWidget(m_nameInput);
    col->addWidget(m_phoneInput);
    QString title = QStringLiteral("Modifier : ") + role;
    std::function<void()> save = [this, client] { _updateClient(client); };
    co_await _showModernSheet(std::move(title), content, std::move(save));
}

// Follows _updateColis() without the till step. The field texts are evaluated before the coroutine
// suspends, so closing the sheet during the wait does not affect what is sent.
QCoro::Task<void> DetailsEnvoiScreen::_updateClient(Clients client) {
    QPointer<DetailsEnvoiScreen> self(this);
    QPointer<QWidget> sheet = m_sheet;
    m_sheetSaving = true;
    api::WriteKey key = m_clientKey;
    const ApiResponse r = co_await updateClient(
        client.id.value_or(0), m_nameInput->text().trimmed(), m_phoneInput->text().trimmed(), key);
    if (!ScreenStack::isMounted(self)) co_return;
    m_sheetSaving = false;
    if (!r.ok()) {
        showSimpleSnackBar(this, r.error.value_or(QString()), palette::red, palette::white);
        co_return;
    }
    colisProvider().getAllColis();
    if (sheet) {
        m_nameInput->clear();
        m_phoneInput->clear();
        BottomSheet::finish(sheet, true);
    }
    showSimpleSnackBar(this, r.message.value_or(QString()), palette::green, palette::white);
}
