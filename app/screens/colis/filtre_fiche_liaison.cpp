/*
 * Lets the user choose a date, a trip and a destination, previews the matching sheet as a PDF,
 * ticks its parcels off by scan and records the car's departure. Control meets in refresh(): the
 * choices change m_date, m_trip or m_destination and then call it, and it reads the trip and
 * parcel providers again, refills the drop-downs and brings preview, departure and check-off into
 * line. Provider changes reach it through a queued call. Ticks belong to one sheet, identified by
 * sheetKey(), and start afresh when that key changes. takeScan() first takes back what a scan
 * typed into a watched input.
 */
#include "screens/colis/filtre_fiche_liaison.h"

#include "documents/fiche_liaison_pdf.h"
#include "figures/liste_envois_rows.h"
#include "figures/ticket_lists.h"
#include "platform/company_clock.h"
#include "platform/formats.h"
#include "platform/pdf/pdf_preview.h"
#include "platform/settings.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/scan_undo.h"
#include "platform/widgets/screen_stack.h"
#include "providers/colis_provider.h"
#include "providers/trip_provider.h"
#include "screens/constants.h"
#include "services/voyage/trip_service.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kOrange(0xFF, 0x95, 0x00);
// Darker than the palette's, to read as text on the check-off strip.
const QColor kGreenText(0x2E, 0x7D, 0x32);
const QColor kOrangeText(0xE8, 0x77, 0x22);

// The text passed in is what the screen kept from the last time, so a reopened sheet shows the
// earlier names. Input is limited to 120 characters.
FormField *nameInput(const QString &hint, const QString &name, const QString &whenEmpty, const QString &text) {
    FieldDecoration d = inputDecorationMethod(QString());
    d.hint = hint;
    d.prefixIcon = QStringLiteral("person");
    auto *f = new FormField(d);
    f->setObjectName(name);
    f->edit()->setMaxLength(120);
    f->setText(text);
    f->setValidator([whenEmpty](const QString &t) -> std::optional<QString> {
        if (t.isEmpty()) return whenEmpty; // blanks count as a name, as typed
        return std::nullopt;
    });
    return f;
}

void fill(QComboBox *combo, const QStringList &items, int current) {
    // Clearing and refilling would otherwise emit index changes that a listener could take for a
    // choice.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    // The drop-downs are narrow and may cut a long label; the tooltip carries it whole.
    for (int i = 0; i < items.size(); ++i) combo->setItemData(i, items[i], Qt::ToolTipRole);
    // With -1 nothing is selected and the combo shows its placeholder.
    combo->setCurrentIndex(current);
}

// The missing references, the first few of them on a long sheet.
QString missingText(const QStringList &missing) {
    constexpr int kShown = 8;
    QString text = QStringLiteral("À contrôler : ") + QStringList(missing.mid(0, kShown)).join(QStringLiteral(", "));
    // With 11 references missing, 8 are named and " … (+3)" follows; with exactly 8 there is no
    // suffix.
    if (missing.size() > kShown) text += QStringLiteral(" … (+%1)").arg(missing.size() - kShown);
    return text;
}

} // namespace

// Builds the header, the filter fields and the preview area, then connects the providers and the
// scan handling. The closing refresh() must stay last, because it writes to nearly all the widgets
// created before it. The starting date is today by the company clock, which need not be the
// device's date.
FiltreFicheLiaisonScreen::FiltreFicheLiaisonScreen(QWidget *parent)
    : QWidget(parent), m_date(formats::companyToday()) {
    setObjectName(QStringLiteral("FiltreFicheLiaisonScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#FiltreFicheLiaisonScreen { background: white; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("ficheHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#ficheHeader { background: white; border-bottom: 1px solid %1; }")
                              .arg(palette::grey300.name()));
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(8, 6, 12, 6);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(icons::icon(QStringLiteral("arrow_back"), palette::text));
    back->setIconSize({24, 24});
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("Retour"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (ScreenStack *s = ScreenStack::of(this)) s->pop();
    });
    hl->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Fiche de liaison"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                             .arg(palette::text.name())
                             .arg(theme::type::headline));
    hl->addWidget(title, 1);
    m_modify = buttons::text(QStringLiteral("Modifier"), kOrange);
    m_modify->setObjectName(QStringLiteral("modifyButton"));
    connect(m_modify, &QPushButton::clicked, this, [this] { openNamesSheet(); });
    hl->addWidget(m_modify);
    outer->addWidget(header);

    auto *form = new QWidget;
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(16, 12, 16, 8);
    col->setSpacing(10);
    m_dateField = new PickerField(QStringLiteral("Date du voyage"), QStringLiteral("calendar_today"));
    m_dateField->setObjectName(QStringLiteral("dateField"));
    m_dateField->setValue(formats::dayNumeric(m_date));
    connect(m_dateField, &PickerField::activated, this, [this] { pickDate(); });
    col->addWidget(m_dateField);

    // Page order matters, as refresh() selects by index: 0 is the progress ring, 1 the error text,
    // 2 the drop-down.
    m_tripStack = new QStackedWidget;
    m_tripStack->addWidget(new ProgressIndicator(32, kOrange));
    m_tripError = new QLabel;
    m_tripError->setObjectName(QStringLiteral("tripError"));
    m_tripError->setWordWrap(true);
    m_tripStack->addWidget(m_tripError);
    m_tripField = new DropDownField(QStringLiteral("Voyage"), {});
    m_tripField->setObjectName(QStringLiteral("tripField"));
    m_tripField->combo()->setPlaceholderText(QStringLiteral("Sélectionnez un voyage"));
    m_tripField->combo()->view()->setTextElideMode(Qt::ElideRight);
    m_tripField->combo()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_tripField->combo()->setMinimumContentsLength(20);
    // activated comes from the user's action alone, so the index set by refresh() does not come
    // back here as a choice.
    connect(m_tripField->combo(), &QComboBox::activated, this, &FiltreFicheLiaisonScreen::chooseTrip);
    m_tripStack->addWidget(m_tripField);
    m_tripStack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    col->addWidget(m_tripStack);

    auto *departRow = new QHBoxLayout;
    departRow->setSpacing(12);
    m_departButton = buttons::outlined(QStringLiteral("Départ du car"), QStringLiteral("local_shipping"),
                                       palette::blue);
    m_departButton->setObjectName(QStringLiteral("departButton"));
    connect(m_departButton, &QPushButton::clicked, this, [this] { _departCar(); });
    departRow->addWidget(m_departButton);
    m_departStatus = new QLabel;
    m_departStatus->setObjectName(QStringLiteral("departStatus"));
    m_departStatus->setWordWrap(true);
    m_departStatus->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(palette::grey600.name()).arg(theme::type::body));
    departRow->addWidget(m_departStatus, 1);
    col->addLayout(departRow);

    m_destinationField = new DropDownField(QStringLiteral("Destination"), {});
    m_destinationField->setObjectName(QStringLiteral("destinationField"));
    m_destinationField->combo()->setPlaceholderText(QStringLiteral("Sélectionnez une destination"));
    m_destinationField->combo()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_destinationField->combo()->setMinimumContentsLength(20);
    connect(m_destinationField->combo(), &QComboBox::activated, this, &FiltreFicheLiaisonScreen::chooseDestination);
    col->addWidget(m_destinationField);
    outer->addWidget(readableColumn(form));

    // Strip and preview share this container, so hiding it removes both, and showsPreview() reads
    // its state.
    m_previewArea = new QWidget;
    auto *pv = new QVBoxLayout(m_previewArea);
    pv->setContentsMargins(0, 0, 0, 0);
    m_checkStrip = new QWidget;
    m_checkStrip->setObjectName(QStringLiteral("checkStrip"));
    m_checkStrip->setAttribute(Qt::WA_StyledBackground, true);
    m_checkStrip->setStyleSheet(QStringLiteral("#checkStrip { background: %1; border-top: 1px solid %2; }")
                                    .arg(palette::grey100.name(), palette::grey300.name()));
    auto *stripOuter = new QVBoxLayout(m_checkStrip);
    stripOuter->setContentsMargins(0, 0, 0, 0);
    auto *stripColumn = new QWidget;
    auto *strip = new QVBoxLayout(stripColumn);
    strip->setContentsMargins(16, 6, 16, 6);
    strip->setSpacing(2);
    auto *progressRow = new QHBoxLayout;
    progressRow->setSpacing(6);
    progressRow->addWidget(icons::label(QStringLiteral("qr_code_scanner"), 18, palette::grey800));
    m_checkProgress = new QLabel;
    m_checkProgress->setObjectName(QStringLiteral("checkProgress"));
    progressRow->addWidget(m_checkProgress);
    m_checkMessage = new QLabel;
    m_checkMessage->setObjectName(QStringLiteral("checkMessage"));
    m_checkMessage->setWordWrap(true);
    m_checkMessage->hide();
    progressRow->addWidget(m_checkMessage, 1);
    strip->addLayout(progressRow);
    m_checkMissing = new QLabel;
    m_checkMissing->setObjectName(QStringLiteral("checkMissing"));
    m_checkMissing->setWordWrap(true);
    strip->addWidget(m_checkMissing);
    // In line with the fields above it on a wide window.
    stripOuter->addWidget(readableColumn(stripColumn));
    pv->addWidget(m_checkStrip);
    // Hides the message of a good scan after four seconds. showCheckMessage() starts or stops it.
    m_checkMessageTimer = new QTimer(this);
    m_checkMessageTimer->setSingleShot(true);
    m_checkMessageTimer->setInterval(4000);
    connect(m_checkMessageTimer, &QTimer::timeout, m_checkMessage, &QLabel::hide);

    m_preview = new docui::PdfPreview;
    m_preview->setObjectName(QStringLiteral("fichePreview"));
    m_preview->setJobName(QStringLiteral("Fiche de liaison"));
    m_preview->setShareFileName(QStringLiteral("fiche_liaison.pdf"));
    pv->addWidget(m_preview);
    outer->addWidget(m_previewArea, 1);
    // Takes the free height while the preview area is hidden, which keeps the fields at the top.
    // When the area is visible, its stretch of 1 wins.
    outer->addStretch(0);

    // Merges bursts of provider changes into one refresh: the first raises m_queued and posts the
    // call, and the following ones return until it has run. The flag is lowered before refresh(),
    // so a change arriving during it queues another. With this as context, the posted call is
    // dropped if the screen is destroyed.
    auto queue = [this] {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_queued = false;
            refresh();
        }, Qt::QueuedConnection);
    };
    connect(&tripProvider(), &Holder::changed, this, queue);
    connect(&colisProvider(), &Holder::changed, this, queue);
    m_scanUndo = new ScanUndo(settings::scanGapMs(), this);
    m_scanUndo->watch(m_tripField->combo());
    m_scanUndo->watch(m_destinationField->combo());
    // Keeps the choice and its ticks for takeScan() to restore. They could not be worked out
    // afterwards: choosing a trip clears the destination, and a new sheet key resets the ticks.
    connect(m_scanUndo, &ScanUndo::burstStarted, this, [this] {
        m_beforeBurst = {m_trip, m_destination, m_check, m_checkKey};
    });
    setTabOrder(m_modify, m_dateField);
    setTabOrder(m_dateField, m_tripField->combo());
    setTabOrder(m_tripField->combo(), m_departButton);
    setTabOrder(m_departButton, m_destinationField->combo());
    setFocusProxy(m_dateField);
    refresh();
}

FiltreFicheLiaisonScreen::~FiltreFicheLiaisonScreen() = default;

// isHidden() reports the area's own flag, whereas isVisible() would also be false while the screen
// itself is not yet shown, as during the constructor's refresh().
bool FiltreFicheLiaisonScreen::showsPreview() const { return !m_previewArea->isHidden(); }

// Brings the whole screen into line with the providers and the current choice, and may be called
// at any time after construction. It works downwards: trips first, then departure, then
// destinations, preview and check-off, each step relying on the m_trip settled before it.
void FiltreFicheLiaisonScreen::refresh() {
    const auto &trips = tripProvider().value();
    if (trips.isLoading()) {
        m_tripStack->setCurrentIndex(0);
        // With the list empty, chooseTrip() refuses every index. m_trip is kept on purpose, so
        // that the same trip is found again by id once loading ends.
        m_dayTrips.clear();
    } else if (trips.hasError()) {
        m_tripError->setText(QStringLiteral("Erreur : ") + trips.errorText());
        m_tripStack->setCurrentIndex(1);
        m_dayTrips.clear();
        // After an error the choice is dropped, which also hides the departure row, the
        // destination and the preview further down.
        m_trip.reset();
        m_destination.reset();
    } else {
        m_tripStack->setCurrentIndex(2);
        m_dayTrips = envois::tripsOfDay(*trips.value(), m_date);
        int current = -1;
        if (m_trip)
            for (int i = 0; i < m_dayTrips.size(); ++i)
                if (m_dayTrips[i].id == m_trip->id) {
                    current = i;
                    // The trip is copied again from the new list, since its other details may have
                    // changed under the same id.
                    m_trip = m_dayTrips[i];
                    break;
                }
        // Reached when nothing was chosen or the chosen trip is no longer in the day's list. The
        // destination goes too, as it belonged to that trip.
        if (current < 0) {
            // The first trip of the day is chosen without a tap.
            m_destination.reset();
            m_trip.reset();
            if (!m_dayTrips.isEmpty()) {
                current = 0;
                m_trip = m_dayTrips.first();
            }
        }
        QStringList labels;
        for (const Trip &t : m_dayTrips) labels << tripEntryLabel(t);
        fill(m_tripField->combo(), labels, current);
    }
    // A stacked widget asks for the room of its largest page; fixing the height to the current
    // page avoids a gap under a shorter one.
    m_tripStack->setFixedHeight(m_tripStack->currentWidget()->sizeHint().height());
    const qint64 tripId = m_trip ? m_trip->id.value_or(0) : 0;
    // The departure is asked for when the trip changes, not at each refresh, otherwise every
    // provider change would send a request. The task runs up to its first wait at once, so
    // updateDepart() below already shows the loading state.
    if (tripId != m_departTripId) {
        m_departTripId = tripId;
        m_departState = DepartState::Unknown;
        m_departText.clear();
        if (tripId) _loadDepart(tripId);
    }
    updateDepart();

    const auto &colis = colisProvider().value();
    const bool show = m_trip && colis.hasData();
    m_destinationField->setVisible(show);
    m_previewArea->setVisible(show);
    if (!show) {
        // Called on this path too, so that the strip is hidden and a changed sheet key is
        // recorded.
        updateCheckOff();
        return;
    }
    m_colis = *colis.value();
    m_destinations = envois::_extractDestinationsForTrip(m_colis, *m_trip);
    QStringList names;
    int current = -1;
    for (int i = 0; i < m_destinations.size(); ++i) {
        names << m_destinations[i].name.value_or(QStringLiteral("Agence"));
        // The choice is found again by id because positions may shift when the parcels are
        // reloaded. Without a match the index stays -1 and the placeholder shows.
        if (m_destination && m_destinations[i].id.value_or(0) == m_destination->id.value_or(0)) current = i;
    }
    fill(m_destinationField->combo(), names, current);
    rebuildPreview();
    updateCheckOff();
}

// Needs m_trip to be set; refresh() calls it after making sure of that. The input is copied into
// the builder, so a later rendering uses this snapshot and not members that have changed since.
void FiltreFicheLiaisonScreen::rebuildPreview() {
    FicheLiaisonInput in;
    in.trip = *m_trip;
    in.destination = m_destination;
    in.driverName = m_driver;
    in.convoyorName = m_convoyor;
    in.receptionistName = m_receptionist;
    in.colis = m_colis;
    // Always A4 landscape, whatever the preview's paper and orientation.
    m_preview->setBuilder([in](const pdf::PageFormat &) {
        docui::PreviewResult r;
        r.bytes = generateFicheLiaisonPdf(in, &r.error);
        return r;
    });
}

// The index refers to m_dayTrips, which refresh() fills in the same order as the combo.
// Destinations differ between trips, so the old one is dropped, even when the same trip is picked
// again.
void FiltreFicheLiaisonScreen::chooseTrip(int index) {
    if (index < 0 || index >= m_dayTrips.size()) return;
    m_trip = m_dayTrips[index];
    m_destination.reset();
    refresh();
}

void FiltreFicheLiaisonScreen::chooseDestination(int index) {
    if (index < 0 || index >= m_destinations.size()) return;
    m_destination = m_destinations[index];
    refresh();
}

// Offers days from 1 January 2020 up to the company's today. A cancelled dialog changes nothing. A
// picked day clears trip and destination, and refresh() then takes that day's first trip.
QCoro::Task<void> FiltreFicheLiaisonScreen::pickDate() {
    QPointer<FiltreFicheLiaisonScreen> self(this);
    const std::optional<QDate> d = co_await showFrenchDatePicker(this, m_date, QDate(2020, 1, 1), formats::companyToday());
    if (!ScreenStack::isMounted(self) || !d) co_return;
    m_date = *d;
    m_dateField->setValue(formats::dayNumeric(m_date));
    m_trip.reset();
    m_destination.reset();
    refresh();
}

// Asks for the three names printed on the sheet. They reach the members at each change of text,
// but the preview takes them up at the next refresh(), which saving triggers. The guard at the top
// refuses a second sheet while one is open.
QCoro::Task<void> FiltreFicheLiaisonScreen::openNamesSheet() {
    if (m_namesSheet) co_return;
    QPointer<FiltreFicheLiaisonScreen> self(this);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("namesSheet"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(20, 4, 20, 20);
    col->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Ajouter les informations"));
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                             .arg(palette::text.name())
                             .arg(theme::type::headline));
    col->addWidget(title);
    auto *form = new Form(panel);
    FormField *driver = nameInput(QStringLiteral("Nom du chauffeur"), QStringLiteral("driverInput"),
                                  QStringLiteral("Saisissez le nom du chauffeur"), m_driver);
    FormField *convoyor = nameInput(QStringLiteral("Nom du convoyeur"), QStringLiteral("convoyorInput"),
                                    QStringLiteral("Saisissez le nom du convoyeur"), m_convoyor);
    FormField *receptionist = nameInput(QStringLiteral("Nom du receptionniste"), QStringLiteral("receptionistInput"),
                                        QStringLiteral("Saisissez le nom du receptionniste"), m_receptionist);
    for (FormField *f : {driver, convoyor, receptionist}) {
        // A scan can land in whichever field has the focus, so the name fields are watched for
        // undoing just as the drop-downs are.
        m_scanUndo->watch(f->edit());
        form->addField(f);
        col->addWidget(f);
    }
    auto *save = buttons::filled(QStringLiteral("Enregistrer"), QString(), kOrange);
    save->setObjectName(QStringLiteral("namesSave"));
    save->setMinimumHeight(48);
    col->addWidget(save);
    // What is typed stays with the screen, however the sheet closes.
    auto keep = [this, driver, convoyor, receptionist] {
        m_driver = driver->text();
        m_convoyor = convoyor->text();
        m_receptionist = receptionist->text();
    };
    for (FormField *f : {driver, convoyor, receptionist}) {
        // textChanged, unlike textEdited, also reports text set by code, so the kept names follow
        // a field that is changed without typing.
        connect(f->edit(), &QLineEdit::textChanged, this, keep);
        // Enter goes through the button's click, hence through the same validation.
        connect(f->edit(), &QLineEdit::returnPressed, save, &QPushButton::click);
    }
    connect(save, &QPushButton::clicked, this, [this, form, panel] {
        if (!form->validate()) return;
        refresh();
        BottomSheet::finish(panel, QVariant());
    });
    m_namesSheet = panel;
    SheetOptions opt;
    opt.title = QStringLiteral("Ajouter les informations");
    // Posted so that the focus is set after the sheet has been put up below; a field not yet on
    // screen could not take it usefully. The guarded pointer covers a field destroyed before the
    // call runs.
    QMetaObject::invokeMethod(driver->edit(), [e = QPointer<QLineEdit>(driver->edit())] {
        if (e) e->setFocus();
    }, Qt::QueuedConnection);
    co_await showBottomSheet(this, readableColumn(panel), opt);
    if (!self) co_return;
}

// ---- check-off -------------------------------------------------------------------

QString FiltreFicheLiaisonScreen::sheetKey() const {
    if (!m_trip) return QString();
    return QStringLiteral("%1|%2|%3")
        .arg(m_date.toString(Qt::ISODate))
        .arg(m_trip->id.value_or(0))
        .arg(m_destination ? QString::number(m_destination->id.value_or(0)) : QStringLiteral("*"));
}

// Matches the tick list to the sheet now displayed and redraws the strip. A changed key starts the
// list again, while the same key with new data goes through update().
void FiltreFicheLiaisonScreen::updateCheckOff() {
    const bool shown = showsPreview() && m_trip;
    QStringList refs;
    if (shown)
        for (const Colis &c : ficheLiaisonRows(m_colis, *m_trip, m_destination))
            if (c.reference && !c.reference->isEmpty()) refs << *c.reference;
    if (const QString key = sheetKey(); key != m_checkKey) {
        // Another sheet: its parcels are checked from none.
        m_checkKey = key;
        m_check.reset(refs);
        m_checkMessage->hide();
    } else if (shown) {
        m_check.update(refs);
    }
    m_checkStrip->setVisible(shown);
    const bool done = m_check.complete();
    const QColor color = done ? kGreenText : palette::text;
    m_checkProgress->setText(m_check.progressText());
    m_checkProgress->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                                       .arg(color.name())
                                       .arg(theme::type::body));
    m_checkMissing->setText(done                  ? QStringLiteral("Tous les colis de la fiche sont contrôlés")
                            : m_check.total() == 0 ? QStringLiteral("Aucun colis sur cette fiche")
                                                   : missingText(m_check.missing()));
    m_checkMissing->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; %3")
                                      .arg((done ? kGreenText : palette::grey600).name())
                                      .arg(theme::type::caption)
                                      .arg(done ? QStringLiteral("font-weight: 600;") : QString()));
}

// Starting a running timer begins its delay anew, so each good scan gets its full time. Stopping
// it keeps the timer of an earlier good scan from hiding a refusal that follows.
void FiltreFicheLiaisonScreen::showCheckMessage(const QString &text, const QColor &color, bool brief) {
    m_checkMessage->setText(text);
    m_checkMessage->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                                      .arg(color.name())
                                      .arg(theme::type::body));
    m_checkMessage->show();
    // A good scan is said briefly; a refusal stays until the next scan.
    if (brief) m_checkMessageTimer->start();
    else m_checkMessageTimer->stop();
}

// Returns false when no sheet is displayed, leaving the code to the caller. Otherwise it returns
// true, even for a parcel that is not listed, because the user has been told so here.
bool FiltreFicheLiaisonScreen::takeScan(const QString &code) {
    // A drop-down the scan went through may have chosen another trip: back to the one
    // being checked, with its ticks.
    if (m_scanUndo->undo() && m_beforeBurst.checkKey != sheetKey()) {
        m_trip = m_beforeBurst.trip;
        m_destination = m_beforeBurst.destination;
        m_check = m_beforeBurst.check;
        // Must be restored together with the ticks and before refresh(): updateCheckOff() would
        // otherwise see a different key and reset them.
        m_checkKey = m_beforeBurst.checkKey;
        refresh();
    }
    if (!showsPreview() || !m_trip) return false;
    const int i = m_check.indexOf(code);
    // A listed parcel is named by its reference on the sheet, an unknown one by the scanned text
    // without surrounding blanks.
    const QString reference = i >= 0 ? m_check.references().at(i) : code.trimmed();
    switch (m_check.check(code)) {
    case checkoff::CheckOff::Result::Checked:
        showCheckMessage(QStringLiteral("Colis contrôlé : ") + reference, kGreenText, true);
        break;
    case checkoff::CheckOff::Result::Already:
        showCheckMessage(QStringLiteral("Colis déjà contrôlé : ") + reference, kOrangeText, false);
        break;
    case checkoff::CheckOff::Result::NotListed:
        showCheckMessage(QStringLiteral("Ce colis n'est pas sur cette fiche : ") + reference, kOrangeText, false);
        break;
    }
    updateCheckOff();
    return true;
}

// ---- departure ---------------------------------------------------------------------

void FiltreFicheLiaisonScreen::updateDepart() {
    const bool shown = m_departTripId != 0;
    m_departButton->setVisible(shown);
    m_departStatus->setVisible(shown);
    if (!shown) return;
    const bool left = m_departState == DepartState::Left;
    m_departButton->setEnabled(m_departState == DepartState::NotLeft && !m_departing);
    m_departButton->setText(left ? QStringLiteral("Car parti") : QStringLiteral("Départ du car"));
    QColor color = palette::grey600;
    if (m_departState == DepartState::Failed) color = palette::red;
    else if (left) color = palette::green;
    m_departStatus->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(theme::type::body));
    m_departStatus->setText(m_departState == DepartState::Loading ? QStringLiteral("…") : m_departText);
}

QCoro::Task<void> FiltreFicheLiaisonScreen::_loadDepart(qint64 tripId) {
    QPointer<FiltreFicheLiaisonScreen> self(this);
    m_departState = DepartState::Loading;
    const ApiResponse r = co_await getTripDepart(tripId);
    // The user may have moved on during the wait. If trip 12 was asked for and 15 is now chosen,
    // the answer for 12 is dropped, since it would describe the wrong car.
    if (!self || tripId != m_departTripId) co_return;
    const auto *d = r.dataAs<TripDepart>();
    // A successful answer without departure data counts as a failure too, which keeps the button
    // disabled.
    if (!r.ok() || !d) {
        m_departState = DepartState::Failed;
        m_departText = r.error.value_or(messages::genericFailure);
    } else if (d->parti) {
        m_departState = DepartState::Left;
        // A missing or unreadable time does not hide the fact of departure: the plain sentence is
        // used instead.
        const auto when = d->partiLe ? formats::readIsoWallClock(*d->partiLe) : std::nullopt;
        m_departText = when ? QStringLiteral("Parti le ") + formats::dayTimeNumeric(*when)
                            : QStringLiteral("Ce car est parti.");
    } else {
        m_departState = DepartState::NotLeft;
        m_departText = QStringLiteral("Pas encore parti.");
    }
    updateDepart();
}

// Asks for confirmation, sends the departure, then reads the state again whether the request
// succeeded or not. m_departing is raised after the dialog and lowered once the answer is in, and
// the button is disabled in between.
QCoro::Task<void> FiltreFicheLiaisonScreen::_departCar() {
    if (!m_trip || m_departState != DepartState::NotLeft || m_departing) co_return;
    QPointer<FiltreFicheLiaisonScreen> self(this);
    // Fixed before the dialog, so that the confirmation applies to the trip on display when the
    // button was pressed.
    const qint64 tripId = m_departTripId;
    DialogParams params;
    params.title = QStringLiteral("Départ du car");
    params.titleIcon = QStringLiteral("local_shipping");
    params.text = QStringLiteral("Confirmer le départ de ce car ? Les colis envoyés en entier passeront « En "
                                 "transit » et le car ne prendra plus de colis de l'agence.");
    params.buttons = {{QStringLiteral("non"), QStringLiteral("non"), palette::grey600},
                      {QStringLiteral("oui"), QStringLiteral("oui"), palette::blue, true}};
    const std::optional<QString> answer = co_await showChoiceDialog(this, params);
    // A dismissed dialog gives no value, which differs from "oui" and so counts as a refusal. If
    // the chosen trip changed meanwhile, the answer concerned another car and nothing is sent.
    if (!ScreenStack::isMounted(self) || answer != QStringLiteral("oui") || tripId != m_departTripId) co_return;
    m_departing = true;
    updateDepart();
    api::WriteKey key = m_departKey;
    const ApiResponse r = co_await departTrip(tripId, key);
    if (!ScreenStack::isMounted(self)) co_return;
    m_departing = false;
    if (!r.ok()) {
        showSimpleSnackBar(this, r.error.value_or(QString()), palette::red, palette::white);
        // Already gone: the state is read again.
        if (tripId == m_departTripId) _loadDepart(tripId);
        updateDepart();
        co_return;
    }
    showSimpleSnackBar(this, r.message.value_or(QString()), palette::green, palette::white);
    // Another trip may have been chosen while the request ran; its state must not be overwritten.
    // For the same trip, reading again also brings the departure time.
    if (tripId == m_departTripId) {
        m_departState = DepartState::Left;
        m_departText = QStringLiteral("Ce car est parti.");
        _loadDepart(tripId);
    }
    updateDepart();
    // The departure changes the status of parcels, as the dialog announces, so the shared list is
    // loaded again even if another trip is now displayed.
    colisProvider().getAllColis();
}
