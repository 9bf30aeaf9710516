#pragma once

#include "figures/arrivages_rows.h"
#include "figures/check_off.h"
#include "models/colis.h"
#include "models/trip.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/scanner.h"
#include "services/write_key.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

class AsyncPage;
class ChoiceChipGroup;
class FormField;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class ScanUndo;

// The arrivals of one section under a search text: headings of trips and their parcels.
class ArrivagesListModel : public KeptRowsModel {
    Q_OBJECT
public:
    using KeptRowsModel::KeptRowsModel;
    void setRecords(QList<Colis> records);
    void setQuery(int section, const QString &search);
    // The row's entry: a parcel's position (>= 0) or a heading (arrivages::isHeading).
    int entry(int row) const { return sourceIndex(row); }
    bool isHeading(int row) const { return row >= 0 && row < rowCount() && arrivages::isHeading(entry(row)); }
    const Colis &record(int row) const { return m_index.list().at(entry(row)); }
    const arrivages::Group &group(int row) const { return m_index.group(arrivages::groupOfHeading(entry(row))); }
    const arrivages::ArrivagesIndex &arrivals() const { return m_index; }
    int section() const { return m_section; }
    // Trip labels and departure days by id, for the headings.
    void setTrips(QHash<qint64, QString> labels, QHash<qint64, QString> days) {
        m_tripLabels = std::move(labels);
        m_tripDays = std::move(days);
    }
    QString tripLabel(const std::optional<qint64> &tripId) const;
    QString tripDay(const std::optional<qint64> &tripId) const;

protected:
    QString rowText(int entry) const override;

private:
    arrivages::ArrivagesIndex m_index;
    int m_section = 0;
    QString m_search;
    QHash<qint64, QString> m_tripLabels;
    QHash<qint64, QString> m_tripDays;
};

// A trip's heading (with "Réceptionner" for trips on their way) or a parcel's card.
class ArrivageCardDelegate : public RowDelegate {
    Q_OBJECT
public:
    static constexpr int ReceiveButton = 1;
    explicit ArrivageCardDelegate(const ArrivagesListModel *model, QObject *parent = nullptr);
    // Whether the heading of this row offers to receive its trip.
    bool receivesTrip(int row) const;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QList<HitArea> hitAreas(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QRect cardRect(const QRect &row) const;
    void paintHeading(QPainter *p, const QRect &card, int row) const;
    void paintParcel(QPainter *p, const QRect &card, const Colis &c) const;
    const ArrivagesListModel *m_model;
};

// The "Arrivages" tab: the parcels coming to the agency, by section and trip, searched
// by reference or telephone; a trip on its way is received with a count per parcel, a
// parcel opens its details to be handed over. A scanned parcel on its way is checked off
// its trip's reception sheet.
class ArrivagesScreen : public QWidget, public ScanTarget {
    Q_OBJECT
public:
    explicit ArrivagesScreen(QWidget *parent = nullptr);
    ~ArrivagesScreen() override;

    AsyncPage *page() const { return m_page; }
    FormField *searchField() const { return m_search; }
    ChoiceChipGroup *chips() const { return m_chips; }
    RecordListView *listView() const { return m_list; }
    ArrivagesListModel *model() const { return m_model; }
    bool showsEmptyView() const;

    void openRow(int row);
    // The reception sheet of a trip: each parcel on its way with its count.
    QCoro::Task<void> _openReception(qint64 tripId);
    QWidget *receptionSheet() const { return m_sheet; }
    QList<FormField *> receptionCounts() const { return m_counts; }
    QPushButton *receptionButton() const { return m_confirm; }

    // A parcel on its way: its trip's sheet opens (unless one is open) and the parcel is
    // checked off it. False with no sheet open for a code of no parcel on its way.
    bool takeScan(const QString &code) override;
    // The sheet's parcels checked by scanning, in the order of receptionCounts().
    const checkoff::CheckOff &receptionCheck() const { return m_sheetCheck; }
    QLabel *receptionProgress() const { return m_sheetProgress; }
    QLabel *receptionScanMessage() const { return m_sheetScan; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QWidget *buildList(const QList<Colis> &colis);
    void applyFilters();
    void updateBody();
    void updateTripLabels();
    QCoro::Task<void> _arriverTrip(qint64 tripId);
    void checkScanned(const QString &code);
    void markChecked(int row);

    int m_section = 0;
    QString m_searchText;
    FormField *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    ChoiceChipGroup *m_chips = nullptr;
    AsyncPage *m_page = nullptr;
    QStackedWidget *m_body = nullptr;
    RecordListView *m_list = nullptr;
    ArrivagesListModel *m_model = nullptr;
    ArrivageCardDelegate *m_delegate = nullptr;

    // The reception sheet open now.
    QPointer<QWidget> m_sheet;
    QList<Colis> m_sheetColis;
    QList<FormField *> m_counts;
    QPushButton *m_confirm = nullptr;
    QLabel *m_sheetError = nullptr;
    bool m_receiving = false;
    api::WriteKey m_receiveKey;

    // Checking the sheet's parcels off by scanning them.
    checkoff::CheckOff m_sheetCheck;
    bool m_checking = false;
    QList<QWidget *> m_rows;
    QList<qint64> m_sent;
    QLabel *m_sheetHint = nullptr;
    QLabel *m_sheetProgress = nullptr;
    QLabel *m_sheetScan = nullptr;
    QScrollArea *m_sheetScroll = nullptr;
    ScanUndo *m_scanUndo = nullptr;
};
