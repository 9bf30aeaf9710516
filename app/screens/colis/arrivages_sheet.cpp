// The reception sheet of the arrivals tab: a trip's parcels on their way, each with the
// count of pieces received, recorded all at once; the parcels may be checked off it by
// scanning them.
#include "screens/colis/arrivages.h"

#include "platform/formats.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/scan_undo.h"
#include "platform/widgets/screen_stack.h"
#include "providers/arrivages_provider.h"
#include "screens/constants.h"
#include "services/voyage/trip_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace arrivages;

namespace {

// Colours here carry meaning: orange marks a shortfall or a scan that checked nothing off, green a
// parcel checked off or a reception that is complete.
const QColor kOrange(0xE8, 0x77, 0x22);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kCheckedRow(0xE8, 0xF5, 0xE9);

// The label has no parent when returned; the layout it is added to gives it one.
QLabel *label(const QString &text, int px, QFont::Weight weight, const QColor &color) {
    auto *l = new QLabel(text);
    l->setFont(theme::font(px, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

} // namespace

// Everything before the co_await runs during the call itself, so takeScan() can test m_sheet and
// check a parcel off as soon as this returns. The part after the co_await runs once the sheet has
// closed and drops the pointers into it.
QCoro::Task<void> ArrivagesScreen::_openReception(qint64 tripId) {
    // One sheet at a time: the counts, rows and labels are kept in members that a second sheet
    // would overwrite.
    if (m_sheet || !m_model) co_return;
    QPointer<ArrivagesScreen> self(this);
    // A copy, so a reload of the arrivals while the sheet is open does not change its rows.
    m_sheetColis = m_model->arrivals().receivableOnTrip(tripId);
    if (m_sheetColis.isEmpty()) co_return;
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("receptionSheet"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(20, 4, 20, 20);
    col->setSpacing(10);
    col->addWidget(label(QStringLiteral("Réception du car"), theme::type::headline, QFont::Bold, palette::text));
    auto *trip = label(m_model->tripLabel(tripId), theme::type::body, QFont::Normal, palette::grey600);
    trip->setWordWrap(true);
    col->addWidget(trip);
    auto *hint = label(QStringLiteral("Comptez les colis reçus : un nombre plus petit que l'envoi est un écart."),
                       theme::type::body, QFont::Normal, palette::grey800);
    hint->setWordWrap(true);
    col->addWidget(hint);
    m_sheetHint = hint;
    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(10);
    m_sheetProgress = label(QString(), theme::type::body, QFont::Bold, palette::text);
    m_sheetProgress->setObjectName(QStringLiteral("receptionProgress"));
    m_sheetProgress->hide();
    checkRow->addWidget(m_sheetProgress);
    m_sheetScan = label(QString(), theme::type::body, QFont::DemiBold, kGreen);
    m_sheetScan->setObjectName(QStringLiteral("receptionScan"));
    m_sheetScan->setWordWrap(true);
    m_sheetScan->hide();
    checkRow->addWidget(m_sheetScan, 1);
    col->addLayout(checkRow);

    auto *rows = new QWidget;
    auto *rl = new QVBoxLayout(rows);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(8);
    auto *form = new Form(panel);
    // m_counts, m_rows, m_sent and the references given to m_sheetCheck run in parallel: index i
    // is the same parcel in each. They are filled in the one loop below, and a parcel skipped in
    // one of them would shift the others.
    m_counts.clear();
    m_rows.clear();
    m_sent.clear();
    QStringList references;
    for (const Colis &c : m_sheetColis) {
        const qint64 sent = piecesSent(c);
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("receptionRow"));
        line->setAttribute(Qt::WA_StyledBackground, true);
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(6, 3, 6, 3); // room for the tint of a checked row
        h->setSpacing(12);
        auto *mark = icons::label(QStringLiteral("check_circle"), 20, kGreen);
        mark->setObjectName(QStringLiteral("checkMark"));
        mark->setToolTip(QStringLiteral("Contrôlé"));
        mark->hide();
        h->addWidget(mark, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(label(c.reference.value_or(QStringLiteral("—")), theme::type::body, QFont::Bold,
                               palette::text));
        // A parcel without a reference still adds an empty entry, to keep the positions in step
        // with m_counts.
        references << c.reference.value_or(QString());
        const QString who = c.destinataire ? c.destinataire->name.value_or(QString()) : QString();
        texts->addWidget(label(QStringLiteral("%1  ·  %2 envoyé(s)").arg(who).arg(sent), theme::type::caption,
                               QFont::Normal, palette::grey600));
        auto *gap = label(QString(), theme::type::caption, QFont::DemiBold, kOrange);
        gap->setObjectName(QStringLiteral("ecartLabel"));
        gap->hide();
        texts->addWidget(gap);
        h->addLayout(texts, 1);
        FieldDecoration d = inputDecorationMethod(QStringLiteral("Reçus"));
        auto *count = new FormField(d);
        count->setObjectName(QStringLiteral("recuInput"));
        // _arriverTrip() reads the parcel's id back from this property when it gathers the counts.
        count->setProperty("colisId", c.id.value_or(0));
        count->setFixedWidth(110);
        count->edit()->setMaxLength(6);
        count->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
        // Starts at the full number sent, so confirming untouched fields records a reception
        // without gaps. It also lets checkScanned() recognise a count that was left alone.
        count->setText(QString::number(sent));
        // Accepts 0 up to the number sent: with 5 sent, 6 or a text that readCount() cannot read
        // is refused with "0 à 5".
        count->setValidator([sent](const QString &t) -> std::optional<QString> {
            const std::optional<qint64> n = formats::readCount(t);
            if (!n || *n < 0 || *n > sent) return QStringLiteral("0 à %1").arg(sent);
            return std::nullopt;
        });
        // The gap follows the typing: with 5 sent, 3 shows "Écart : 2 manquant(s)", while 5, 6 or
        // an unreadable text hides the label. The connection also serves the counts set by code,
        // as in checkScanned() and markChecked().
        connect(count->edit(), &QLineEdit::textChanged, gap, [gap, sent](const QString &t) {
            const std::optional<qint64> n = formats::readCount(t);
            const bool shortOf = n && *n >= 0 && *n < sent;
            gap->setText(shortOf ? QStringLiteral("Écart : %1 manquant(s)").arg(sent - *n) : QString());
            gap->setVisible(shortOf);
        });
        form->addField(count);
        // Each count is watched so that takeScan() can take back what a scan typed into it.
        m_scanUndo->watch(count->edit());
        m_counts.append(count);
        m_rows.append(line);
        m_sent.append(sent);
        h->addWidget(count, 0, Qt::AlignTop);
        rl->addWidget(line);
    }
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(rows);
    scroll->setMaximumHeight(360);
    // A short list gets its full height without scrolling, and a long one stops at 360 pixels:
    // rows needing 150 give a minimum of 150, rows needing 900 give 360.
    scroll->setMinimumHeight(qMin(360, rows->sizeHint().height()));
    col->addWidget(scroll);
    m_sheetScroll = scroll;
    // Takes the references in row order, so the index it finds for a code is also the index into
    // m_counts and m_rows.
    m_sheetCheck.reset(references);
    m_checking = false;
    m_sheetError = label(QString(), theme::type::body, QFont::DemiBold, palette::red);
    m_sheetError->setObjectName(QStringLiteral("receptionError"));
    m_sheetError->setWordWrap(true);
    m_sheetError->hide();
    col->addWidget(m_sheetError);
    m_confirm = buttons::filled(QStringLiteral("Confirmer la réception"), QStringLiteral("check"), kGreen);
    m_confirm->setObjectName(QStringLiteral("receptionConfirm"));
    m_confirm->setMinimumHeight(44);
    col->addWidget(m_confirm);
    // Enter in any count acts as the confirm button, and does nothing while that button is
    // disabled, since click() ignores a disabled button.
    for (FormField *f : m_counts) connect(f->edit(), &QLineEdit::returnPressed, m_confirm, &QPushButton::click);
    // m_receiving stops a second sending while the first waits for its reply, and one invalid
    // count holds back the whole trip.
    connect(m_confirm, &QPushButton::clicked, this, [this, form, tripId] {
        if (m_receiving || !form->validate()) return;
        _arriverTrip(tripId);
    });
    // Set before the wait below: takeScan() looks at it as soon as the call returns.
    m_sheet = panel;
    SheetOptions opt;
    opt.title = QStringLiteral("Réception du car");
    // Queued, because the panel is not on screen yet at this point. The guarded pointer covers a
    // sheet closed before the call runs, and selecting the text lets the first digit typed replace
    // the proposed count.
    if (!m_counts.isEmpty())
        QMetaObject::invokeMethod(m_counts.first()->edit(), [e = QPointer<QLineEdit>(m_counts.first()->edit())] {
            if (e) {
                e->setFocus();
                e->selectAll();
            }
        }, Qt::QueuedConnection);
    co_await showBottomSheet(this, readableColumn(panel), opt);
    // The screen may have been destroyed while its sheet was open; its members must not be touched
    // then.
    if (!self) co_return;
    // These are plain pointers to widgets of the closed sheet, so they are dropped here; m_sheet
    // is a QPointer and clears itself.
    m_counts.clear();
    m_confirm = nullptr;
    m_sheetError = nullptr;
    m_rows.clear();
    m_sent.clear();
    m_sheetCheck.reset({});
    m_checking = false;
    m_sheetHint = m_sheetProgress = m_sheetScan = nullptr;
    m_sheetScroll = nullptr;
}

bool ArrivagesScreen::takeScan(const QString &code) {
    if (!m_sheet) {
        if (!m_model) return false;
        // The code is compared without outer spaces and regardless of case, so " ab12 " finds
        // "AB12". The last receivable match decides, and one without a trip leaves nothing to
        // open.
        std::optional<qint64> trip;
        for (const Colis &c : m_model->arrivals().list())
            if (c.reference && c.reference->compare(code.trimmed(), Qt::CaseInsensitive) == 0 && receivable(c))
                trip = c.tripId;
        if (!trip) return false;
        m_scanUndo->undo();
        _openReception(*trip);
        // _openReception() returns early when it finds nothing to receive; the scan is then
        // reported as not taken.
        if (!m_sheet) return false;
    } else {
        // What the scan typed into a count is not a count.
        m_scanUndo->undo();
    }
    // With a sheet open each scan counts as taken, even one of an unknown code, which gets its
    // answer in the sheet's message.
    checkScanned(code);
    return true;
}

void ArrivagesScreen::checkScanned(const QString &code) {
    if (!m_checking) {
        // Checking by scan: a parcel not scanned counts none received, unless its count
        // was typed.
        m_checking = true;
        // Only counts still equal to the number sent are set to zero: with 5 sent, "5" becomes "0"
        // and shows a gap of 5 until the parcel is scanned, while a typed 3 stays.
        for (int i = 0; i < m_counts.size(); ++i)
            if (m_counts[i]->text().trimmed() == QString::number(m_sent[i])) m_counts[i]->setText(QStringLiteral("0"));
        m_sheetHint->setText(QStringLiteral("Scannez chaque colis du car : un colis non scanné compte 0 reçu, sauf "
                                            "nombre saisi."));
        m_sheetProgress->show();
    }
    // Looked up before the check so the message can show the reference as it is listed; a code
    // that is not listed gives -1 and is shown as scanned.
    const int row = m_sheetCheck.indexOf(code);
    const QString reference = row >= 0 ? m_sheetCheck.references().at(row) : code.trimmed();
    QString message;
    QColor color = kOrange;
    // Only a first scan touches the count. Scanning a parcel again leaves its row alone, so a
    // count lowered by hand after the check is kept.
    switch (m_sheetCheck.check(code)) {
    case checkoff::CheckOff::Result::Checked:
        markChecked(row);
        message = QStringLiteral("Colis contrôlé : ") + reference;
        color = kGreen;
        break;
    case checkoff::CheckOff::Result::Already:
        message = QStringLiteral("Colis déjà contrôlé : ") + reference;
        break;
    case checkoff::CheckOff::Result::NotListed:
        message = QStringLiteral("Ce colis n'est pas sur ce car : ") + reference;
        break;
    }
    m_sheetScan->setText(message);
    m_sheetScan->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    m_sheetScan->show();
    m_sheetProgress->setText(m_sheetCheck.progressText());
    m_sheetProgress->setStyleSheet(
        QStringLiteral("color: %1;").arg((m_sheetCheck.complete() ? kGreen : palette::text).name()));
}

// One scan stands for the whole parcel: with 5 pieces sent the count goes from 0 to 5, replacing a
// typed number too, and the gap label disappears through textChanged.
void ArrivagesScreen::markChecked(int row) {
    if (row < 0 || row >= m_counts.size()) return;
    m_counts[row]->setText(QString::number(m_sent[row]));
    QWidget *line = m_rows[row];
    line->setProperty("checked", true);
    // The selector names the row itself, so the tint does not restyle the labels and the field
    // inside it.
    line->setStyleSheet(QStringLiteral("#receptionRow { background: %1; border-radius: 8px; }").arg(kCheckedRow.name()));
    if (auto *mark = line->findChild<QLabel *>(QStringLiteral("checkMark"))) mark->show();
    if (m_sheetScroll) m_sheetScroll->ensureWidgetVisible(line);
}

QCoro::Task<void> ArrivagesScreen::_arriverTrip(qint64 tripId) {
    QPointer<ArrivagesScreen> self(this);
    // Held apart from m_sheet to know after the reply whether the sheet that sent the counts still
    // exists.
    QPointer<QWidget> sheet = m_sheet;
    QList<ColisRecu> recus;
    // Read before the wait, while the fields surely exist. The form was validated just before, so
    // the fallback to 0 is not expected to serve.
    for (FormField *f : m_counts)
        recus.append({f->property("colisId").toLongLong(), formats::readCount(f->text()).value_or(0)});
    m_receiving = true;
    m_confirm->setEnabled(false);
    api::WriteKey key = m_receiveKey;
    const ApiResponse r = co_await arriverTrip(tripId, recus, key);
    // Nothing of the screen is used after the reply if it has left the stack in the meantime.
    if (!ScreenStack::isMounted(self)) co_return;
    m_receiving = false;
    if (!r.ok()) {
        // The sheet stays as typed, the refusal in red.
        if (sheet && m_sheetError) {
            m_sheetError->setText(r.error.value_or(QString()));
            m_sheetError->show();
            m_confirm->setEnabled(true);
        }
        co_return;
    }
    // If the sheet was closed while waiting, the trip is still received, so the message and the
    // reload below happen either way.
    if (sheet) BottomSheet::finish(sheet, true);
    // A reply without this data counts as one without gaps, and only the server's message is
    // shown.
    const auto *done = r.dataAs<TripArrivee>();
    const bool shortOf = done && done->ecarts > 0;
    QString message = r.message.value_or(QString());
    if (shortOf) message += QStringLiteral(" Écarts : %1.").arg(done->ecarts);
    showSimpleSnackBar(this, message, shortOf ? kOrange : palette::green, palette::white);
    arrivagesProvider().getAllArrivages();
}
