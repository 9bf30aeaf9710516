#pragma once

#include "figures/liste_envois_rows.h"
#include "models/bus.h"
#include "models/colis.h"
#include "platform/widgets/record_list.h"
#include "providers/async_value.h"
#include "services/write_key.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>

class AsyncPage;
class ChoiceChipGroup;
class DropDownField;
class Form;
class FormField;
class MasterDetailView;
class PickerField;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The agency's parcels kept under a chip and a search text, as row indexes over the
// holder's list.
class ColisListModel : public KeptRowsModel {
    Q_OBJECT
public:
    using KeptRowsModel::KeptRowsModel;
    // The list is shared with its holder, not copied.
    void setRecords(QList<Colis> records);
    // A search that extends the previous one under the same chip reads only the rows kept.
    void setQuery(int chip, const QString &search);
    const Colis &record(int row) const { return m_index.list().at(sourceIndex(row)); }
    const QList<Colis> &records() const { return m_index.list(); }
    int chip() const { return m_chip; }

protected:
    QString rowText(int sourceIndex) const override;

private:
    envois::ColisIndex m_index;
    int m_chip = 0;
    QString m_search;
};

// One painted card per parcel; the dispatch action is a hit area.
class ColisCardDelegate : public RowDelegate {
    Q_OBJECT
public:
    static constexpr int DispatchButton = 1;
    ColisCardDelegate(const ColisListModel *model, QObject *parent = nullptr);
    // Agents, administrators and managers of tickets may dispatch.
    void setCanDispatch(bool can) { m_canDispatch = can; }
    bool canDispatch() const { return m_canDispatch; }
    bool dispatchable(const Colis &c) const;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QList<HitArea> hitAreas(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QRect cardRect(const QRect &row) const;
    const ColisListModel *m_model;
    bool m_canDispatch = false;
};

// The "Envois" tab: the agency's parcels by status, searched by sender telephone or
// reference, each opening its details; those allowed dispatch pieces onto a departure.
class ListeEnvoisScreen : public QWidget {
    Q_OBJECT
public:
    explicit ListeEnvoisScreen(QWidget *parent = nullptr);
    ~ListeEnvoisScreen() override;

    AsyncPage *page() const { return m_page; }
    FormField *searchField() const { return m_search; }
    ChoiceChipGroup *chips() const { return m_chips; }
    QPushButton *ficheButton() const { return m_ficheButton; }
    RecordListView *listView() const { return m_list; }
    // The table beside the details, shown instead of the cards on wide windows.
    MasterDetailView *tableView() const { return m_table; }
    ColisListModel *model() const { return m_model; }
    // True while the empty view stands in for the list.
    bool showsEmptyView() const;

    void openDetails(int row);
    // The dispatch sheet for the parcel, with the bus list as the screen sees it now.
    QCoro::Task<void> _openBottomSheet(Colis colis, AsyncValue<QList<Bus>> buses);

    // The dispatch sheet open now and its parts (nullptr when closed).
    QWidget *dispatchSheet() const { return m_sheet; }
    FormField *registeredField() const { return m_registeredInput; }
    FormField *countField() const { return m_countInput; }
    DropDownField *busField() const { return m_busInput; }
    PickerField *hourField() const { return m_hourInput; }
    QPushButton *sendButton() const { return m_sendButton; }
    bool isSending() const { return m_sending; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QWidget *buildList(const QList<Colis> &colis);
    MasterDetailView *buildTable();
    void dispatchById(qint64 id);
    void applyFilters();
    void updateBody();
    bool canDispatch() const;
    QCoro::Task<void> _selectRouteHoraire();
    QCoro::Task<void> _sendColis(Colis colis);
    void setSending(bool sending);

    QDate m_openedDay; // the company's, when the screen opened
    int m_chip = 0;
    QString m_searchText;
    FormField *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    ChoiceChipGroup *m_chips = nullptr;
    QPushButton *m_ficheButton = nullptr;
    AsyncPage *m_page = nullptr;
    QStackedWidget *m_body = nullptr;
    RecordListView *m_list = nullptr;
    ColisListModel *m_model = nullptr;
    MasterDetailView *m_table = nullptr;
    ColisCardDelegate *m_delegate = nullptr;

    // The dispatch state: kept between sheets while the tab lives.
    QString m_dateText;
    QString m_registeredText;
    QString m_countText;
    std::optional<Bus> m_bus;
    qint64 m_routeId = 0;
    qint64 m_scheduleId = 0;
    QString m_hourText;
    bool m_sending = false;
    // A dispatch pressed again with the same choices goes with the same key: the pieces
    // are not sent twice when the first reply was lost.
    api::WriteKey m_sendKey;
    QList<Bus> m_busEntries;
    QPointer<QWidget> m_sheet;
    Form *m_sheetForm = nullptr;
    FormField *m_registeredInput = nullptr;
    FormField *m_countInput = nullptr;
    DropDownField *m_busInput = nullptr;
    PickerField *m_hourInput = nullptr;
    QPushButton *m_sendButton = nullptr;
    QWidget *m_sendProgress = nullptr;
};
