#pragma once

#include "figures/check_off.h"
#include "models/agence.h"
#include "models/colis.h"
#include "models/trip.h"
#include "platform/widgets/scanner.h"
#include "services/write_key.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class DropDownField;
class FormField;
class PickerField;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class ScanUndo;
namespace docui {
class PdfPreview;
}

// Prepares a trip's link sheet: the date, the trip of that day, optionally one
// destination, the three names, and the document in a print preview. While a sheet is
// shown, scanned parcels are checked off it.
class FiltreFicheLiaisonScreen : public QWidget, public ScanTarget {
    Q_OBJECT
public:
    explicit FiltreFicheLiaisonScreen(QWidget *parent = nullptr);
    ~FiltreFicheLiaisonScreen() override;

    QDate selectedDate() const { return m_date; }
    const std::optional<Trip> &selectedTrip() const { return m_trip; }
    const std::optional<Agence> &selectedDestination() const { return m_destination; }
    PickerField *dateField() const { return m_dateField; }
    DropDownField *tripField() const { return m_tripField; }
    DropDownField *destinationField() const { return m_destinationField; }
    QLabel *tripError() const { return m_tripError; }
    docui::PdfPreview *preview() const { return m_preview; }
    QPushButton *modifyButton() const { return m_modify; }
    // Shown: the destination selector and the preview (a trip chosen, parcels held).
    bool showsPreview() const;
    // The names sheet open now, or nullptr.
    QWidget *namesSheet() const { return m_namesSheet; }
    // "Départ du car" for the chosen trip, and what is known of its departure.
    QPushButton *departButton() const { return m_departButton; }
    QLabel *departStatus() const { return m_departStatus; }
    QCoro::Task<void> _departCar();

    void chooseTrip(int index);
    void chooseDestination(int index);
    QCoro::Task<void> pickDate();
    QCoro::Task<void> openNamesSheet();

    // Checks the scanned parcel off the sheet shown; false with no sheet shown.
    bool takeScan(const QString &code) override;
    const checkoff::CheckOff &checkOff() const { return m_check; }
    QWidget *checkStrip() const { return m_checkStrip; }
    QLabel *checkProgress() const { return m_checkProgress; }
    QLabel *checkMissing() const { return m_checkMissing; }
    QLabel *checkMessage() const { return m_checkMessage; }

private:
    void refresh();
    void rebuildPreview();
    QCoro::Task<void> _loadDepart(qint64 tripId);
    void updateDepart();
    QString sheetKey() const;
    void updateCheckOff();
    void showCheckMessage(const QString &text, const QColor &color, bool brief);

    QDate m_date;
    std::optional<Trip> m_trip;
    std::optional<Agence> m_destination;
    QString m_driver, m_convoyor, m_receptionist;
    QList<Trip> m_dayTrips;
    QList<Agence> m_destinations;
    QList<Colis> m_colis;

    PickerField *m_dateField;
    QStackedWidget *m_tripStack;
    QLabel *m_tripError;
    DropDownField *m_tripField;
    DropDownField *m_destinationField;
    QWidget *m_previewArea;
    docui::PdfPreview *m_preview;
    QPushButton *m_modify;
    QPointer<QWidget> m_namesSheet;
    bool m_queued = false;

    // The check-off of the sheet shown, for the sheet `m_checkKey` names.
    checkoff::CheckOff m_check;
    QString m_checkKey;
    QWidget *m_checkStrip;
    QLabel *m_checkProgress;
    QLabel *m_checkMissing;
    QLabel *m_checkMessage;
    QTimer *m_checkMessageTimer;
    // What a scan typed into the fields is undone, and what it chose with them.
    ScanUndo *m_scanUndo;
    struct Chosen {
        std::optional<Trip> trip;
        std::optional<Agence> destination;
        checkoff::CheckOff check;
        QString checkKey;
    } m_beforeBurst;

    // The departure of the chosen trip from the agency.
    enum class DepartState { Unknown, Loading, NotLeft, Left, Failed };
    QPushButton *m_departButton;
    QLabel *m_departStatus;
    qint64 m_departTripId = 0;
    DepartState m_departState = DepartState::Unknown;
    QString m_departText;
    bool m_departing = false;
    api::WriteKey m_departKey;
};
