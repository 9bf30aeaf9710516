// The dispatch sheet of the parcel list: some pieces of a parcel onto a bus and a
// departure, on the day the list was opened.
#include "screens/colis/liste_envois.h"

#include "figures/ticket_lists.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "providers/colis_provider.h"
#include "providers/trip_provider.h"
#include "screens/constants.h"
#include "screens/fonctions-base/routes.h"
#include "services/colis_depart_partiel_service.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kOrange(0xFF, 0x95, 0x00);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QString kPickerTitle = QStringLiteral("Sélectionnez l'horaire");

// Builds one text field of the sheet. The readOnly flag drives everything that sets it apart: grey
// fill, no border, no editing, and no focus, so Tab and clicks pass over it. The validator tests
// only for empty text and returns whenEmpty as the message.
FormField *sheetField(const QString &label, const QString &icon, const QString &name, bool readOnly,
                      const QString &whenEmpty) {
    FieldDecoration d = inputDecorationMethod(label);
    d.prefixIcon = icon;
    d.fill = readOnly ? palette::grey200 : palette::white;
    d.border = !readOnly;
    auto *f = new FormField(d);
    f->setObjectName(name);
    f->edit()->setReadOnly(readOnly);
    f->edit()->setMaxLength(20);
    if (readOnly) f->edit()->setFocusPolicy(Qt::NoFocus);
    f->setValidator([whenEmpty](const QString &t) -> std::optional<QString> {
        if (t.isEmpty()) return whenEmpty;
        return std::nullopt;
    });
    return f;
}

// Enter in the count presses the send button.
class EnterPresses : public QObject {
public:
    EnterPresses(QPushButton *button, QObject *parent) : QObject(parent), m_button(button) {}
    // Uses click() rather than sending directly, so Enter goes through the same checks as a press
    // on the button. Both Enter keys are swallowed even when the button is hidden during a send,
    // so the key does nothing else in the field.
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        if (m_button && m_button->isVisible()) m_button->click();
        return true;
    }

private:
    QPointer<QPushButton> m_button;
};

} // namespace

// Fills the sheet, shows it, then stays suspended until it closes. The arguments are taken by
// value because the coroutine outlives the call; the screen itself is not kept alive by it, hence
// the QPointer tested after the wait.
QCoro::Task<void> ListeEnvoisScreen::_openBottomSheet(Colis colis, AsyncValue<QList<Bus>> buses) {
    if (m_sheet) co_return; // one sheet at a time
    QPointer<ListeEnvoisScreen> self(this);
    // The count to send starts as the registered number and is replaced by piecesLeft once the
    // parcel has earlier dispatches. With nombre 5 and no envoies, both fields open on 5; without
    // a nombre, both texts start empty.
    m_registeredText = colis.nombre ? QString::number(*colis.nombre) : QString();
    m_countText = m_registeredText;
    if (!colis.envoies.isEmpty()) m_countText = QString::number(envois::piecesLeft(colis));

    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("dispatchSheet"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(20, 4, 20, 20);
    col->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(icons::label(QStringLiteral("send"), 28, kOrange), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Envoyer le colis"));
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                             .arg(palette::text.name())
                             .arg(theme::type::headline));
    auto *ref = new QLabel(colis.reference.value_or(QStringLiteral("—")));
    ref->setObjectName(QStringLiteral("sheetReference"));
    ref->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(palette::grey600.name()).arg(theme::type::body));
    titles->addWidget(title);
    titles->addWidget(ref);
    head->addLayout(titles, 1);
    col->addLayout(head);

    m_sheetForm = new Form(panel);
    FormField *date = sheetField(QStringLiteral("Date d'envoi"), QStringLiteral("calendar_today"),
                                 QStringLiteral("dateInput"), true, QStringLiteral("Requis"));
    date->setText(m_dateText);
    m_registeredInput = sheetField(QStringLiteral("Colis enregistrés"), QStringLiteral("inventory_2"),
                                   QStringLiteral("registeredInput"), true, QStringLiteral("Requis"));
    m_registeredInput->setText(m_registeredText);
    m_countInput = sheetField(QStringLiteral("Colis à envoyer"), QStringLiteral("format_list_numbered"),
                              QStringLiteral("countInput"), false, QStringLiteral("Indiquez le nombre"));
    m_countInput->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_countInput->setText(m_countText);
    // _sendColis reads m_countText, not the widget, so each edit must be copied here.
    connect(m_countInput->edit(), &QLineEdit::textChanged, this, [this](const QString &t) { m_countText = t; });
    for (FormField *f : {date, m_registeredInput, m_countInput}) {
        m_sheetForm->addField(f);
        col->addWidget(f);
    }

    // The buses as the list saw them when the sheet opened.
    m_busInput = nullptr;
    // The state is a snapshot: a sheet opened while the buses load keeps its spinner until it is
    // closed and opened again. In this branch and the next, m_busInput stays null.
    if (buses.isLoading()) {
        col->addWidget(new ProgressIndicator(32, kOrange), 0, Qt::AlignHCenter);
    } else if (buses.hasError()) {
        auto *err = new QLabel(QStringLiteral("Erreur : ") + buses.errorText());
        err->setObjectName(QStringLiteral("busError"));
        err->setWordWrap(true);
        err->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
        col->addWidget(err);
    } else {
        // Row i of the combo is entry i of m_busEntries; the icons, the selection and the
        // validator all rely on that. Keep both in the same order. The list is a member because
        // the lambdas below read it after this block has ended.
        m_busEntries = distinctBuses(*buses.value());
        QStringList names;
        for (const Bus &b : m_busEntries) names << busEntryLabel(b);
        m_busInput = new DropDownField(QString(), names);
        m_busInput->setObjectName(QStringLiteral("busInput"));
        m_busInput->combo()->setPlaceholderText(QStringLiteral("Bus du voyage"));
        for (int i = 0; i < m_busEntries.size(); ++i)
            m_busInput->combo()->setItemIcon(i, icons::icon(QStringLiteral("directions_bus"), palette::grey600, 18));
        // Selects again the bus chosen in an earlier sheet, matched by registrationNo because its
        // position in the new list can differ. This runs before the connection below, so restoring
        // does not write to m_bus.
        if (m_bus)
            for (int i = 0; i < m_busEntries.size(); ++i)
                if (m_busEntries[i].registrationNo == m_bus->registrationNo) m_busInput->combo()->setCurrentIndex(i);
        connect(m_busInput->combo(), &QComboBox::currentIndexChanged, this, [this](int i) {
            // The index is -1 when nothing is selected; m_bus then keeps its previous value.
            if (i >= 0 && i < m_busEntries.size()) m_bus = m_busEntries[i];
        });
        QComboBox *combo = m_busInput->combo();
        // Judges the selected index instead of the text. A bus without an id is refused here,
        // since _sendColis would put 0 in its place.
        m_busInput->setValidator([this, combo](const QString &) -> std::optional<QString> {
            const int i = combo->currentIndex();
            if (i < 0 || i >= m_busEntries.size()) return QStringLiteral("Sélectionnez un bus");
            if (!m_busEntries[i].id) return QStringLiteral("Bus invalide");
            return std::nullopt;
        });
        col->addWidget(m_busInput);
    }

    m_hourInput = new PickerField(QStringLiteral("Heure du voyage"), QStringLiteral("chevron_right"));
    m_hourInput->setObjectName(QStringLiteral("hourInput"));
    m_hourInput->setPlaceholder(QStringLiteral("Sélectionnez l'horaire"));
    m_hourInput->setValue(m_hourText);
    connect(m_hourInput, &PickerField::activated, this, [this] { _selectRouteHoraire(); });
    // The rule holds the widget itself, as the member is set to null once the sheet closes. The
    // picker is not added as a form field, so its check joins the form through addRule with its
    // own error label.
    PickerField *hour = m_hourInput;
    m_sheetForm->addRule(
        [hour]() -> std::optional<QString> {
            if (hour->value().isEmpty()) return QStringLiteral("Sélectionnez l'horaire");
            return std::nullopt;
        },
        hour->errorLabel());
    col->addWidget(m_hourInput);

    m_sendButton = buttons::filled(QStringLiteral("Enregistrer l'envoi"), QStringLiteral("send"), kOrange);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setMinimumHeight(48);
    m_sendProgress = new ProgressIndicator(32, kOrange);
    m_sendProgress->setObjectName(QStringLiteral("sendProgress"));
    m_sendProgress->hide();
    col->addWidget(m_sendButton);
    col->addWidget(m_sendProgress, 0, Qt::AlignHCenter);
    // The count field owns the filter, so the two are destroyed together.
    m_countInput->edit()->installEventFilter(new EnterPresses(m_sendButton, m_countInput));
    DropDownField *busField = m_busInput;
    connect(m_sendButton, &QPushButton::clicked, this, [this, colis, busField] {
        // Nothing leaves a sheet that is hidden (a picker over it) or already sending.
        if (m_sending || !m_sheet || !m_sheet->isVisible() || !m_sheetForm) return;
        bool ok = m_sheetForm->validate();
        // validate() stands on the left of && so that the bus is checked even when the form has
        // already failed; the user then sees all the errors at once.
        if (busField) ok = busField->validate() && ok;
        else ok = false; // no bus can be chosen while the list is loading or failed
        if (ok) _sendColis(colis);
    });
    // A send can still be running from a sheet that was closed. The new sheet then opens with the
    // progress indicator in place of the button.
    setSending(m_sending);

    m_sheet = panel;
    SheetOptions opt;
    opt.title = QStringLiteral("Envoyer le colis");
    QPointer<QWidget> focusTarget = m_countInput->edit();
    // Queued so that the focus is set from the event loop, after the call below has started
    // showing the sheet. The call is dropped if the panel is destroyed first.
    QMetaObject::invokeMethod(panel, [focusTarget] {
        if (focusTarget) focusTarget->setFocus();
    }, Qt::QueuedConnection);
    co_await showBottomSheet(this, readableColumn(panel), opt);
    if (!self) co_return;
    // These pointers would dangle once the panel is gone, and setSending and _selectRouteHoraire
    // test them for null. The bus, route, schedule and hour text are left alone, so the next sheet
    // starts with them.
    m_sheetForm = nullptr;
    m_registeredInput = nullptr;
    m_countInput = nullptr;
    m_busInput = nullptr;
    m_hourInput = nullptr;
    m_sendButton = nullptr;
    m_sendProgress = nullptr;
}

// Swaps the button and the progress indicator. Either can be null, because a send may finish after
// its sheet has closed.
void ListeEnvoisScreen::setSending(bool sending) {
    m_sending = sending;
    if (m_sendButton) m_sendButton->setVisible(!sending);
    if (m_sendProgress) m_sendProgress->setVisible(sending);
}

QCoro::Task<void> ListeEnvoisScreen::_selectRouteHoraire() {
    QPointer<ListeEnvoisScreen> self(this);
    ScreenStack *stack = ScreenStack::of(this);
    if (!stack || !m_sheet) co_return;
    // The sheet lies over the window: it steps aside while the picker is shown.
    QPointer<BottomSheet> sheet = BottomSheet::of(m_sheet);
    // While hidden, the sheet also refuses to send, as the click handler requires it to be
    // visible.
    if (sheet) sheet->hide();
    const std::optional<QVariant> picked = co_await stack->pushForResult(new RoutesScreen(kPickerTitle, RoutesScreen::Mode::ChooseSchedule));
    // Shown again before any early return, so that leaving the picker without a choice still
    // brings the sheet back. The pointer is tested because the sheet may have been destroyed
    // meanwhile.
    if (sheet) sheet->show();
    if (!ScreenStack::isMounted(self) || !picked || !picked->canConvert<RouteSelection>()) co_return;
    const RouteSelection s = picked->value<RouteSelection>();
    m_scheduleId = s.schedule.id.value_or(0);
    m_routeId = s.route.id.value_or(0);
    // A route named "Nord" leaving at "08:00" gives "Nord – 08:00". The fallback words keep the
    // text from being empty when a name or time is absent, and the hour rule tests for empty text.
    m_hourText = s.route.name.value_or(QStringLiteral("Route")) + QStringLiteral(" – ") +
                 s.schedule.departureTime.value_or(QStringLiteral("heure inconnue"));
    // If the sheet has closed, the choice still lives in the members and fills the field of the
    // next one.
    if (m_hourInput) {
        m_hourInput->setValue(m_hourText);
        m_hourInput->setError(QString());
        m_hourInput->setFocus();
    }
}

QCoro::Task<void> ListeEnvoisScreen::_sendColis(Colis colis) {
    QPointer<ListeEnvoisScreen> self(this);
    // Set before the first wait, so a second press is turned away by the click handler while the
    // request is out.
    setSending(true);
    bool read = false;
    // Surrounding spaces are dropped, so " 3 " reads as 3. Text that does not parse as a qint64
    // leaves read false and the quantity becomes 0.
    const qint64 count = m_countText.trimmed().toLongLong(&read);
    const qint64 colisId = colis.id.value_or(0);
    const qint64 busId = m_bus ? m_bus->id.value_or(0) : 0;
    const qint64 quantity = read ? count : 0;
    QString date = m_dateText;
    api::WriteKey key = m_sendKey;
    const ApiResponse r = co_await addSentColis(colisId, m_routeId, busId, m_scheduleId, quantity,
                                                std::move(date), key);
    if (!ScreenStack::isMounted(self)) co_return;
    if (!r.ok()) {
        // After a failure the sheet stays open with its entries, and the button returns so the
        // user can try again.
        setSending(false);
        showSimpleSnackBar(this, r.error.value_or(QString()), palette::red, palette::white);
        co_return;
    }
    // The button stays busy through the reload: the count it holds was just sent.
    co_await colisProvider().getAllColis();
    if (!ScreenStack::isMounted(self)) co_return;
    // Started but not awaited: the sheet closes without waiting for the trips.
    tripProvider().getAllTrips();
    m_registeredText.clear();
    m_countText.clear();
    if (m_sheet) BottomSheet::finish(m_sheet, QVariant());
    setSending(false);
    showSimpleSnackBar(this, r.message.value_or(QString()), kGreen, palette::white);
}
