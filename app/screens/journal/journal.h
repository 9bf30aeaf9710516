#pragma once

#include "models/journal_entry.h"
#include "platform/widgets/record_list.h"
#include "services/journal_service.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>

#include <optional>

class DropDownField;
class QAbstractItemView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class RefreshBanner;

// The entries of one day as the server sent them, newest first.
class JournalListModel : public RecordListModel<JournalEntry> {
    Q_OBJECT
public:
    explicit JournalListModel(QObject *parent = nullptr);
};

// The managers' "Journal": who did what in the agency on one day, filtered by user and
// kind of action, and exported as a spreadsheet file. Pushed on the screen stack.
class JournalScreen : public QWidget {
    Q_OBJECT
public:
    explicit JournalScreen(QWidget *parent = nullptr);
    ~JournalScreen() override;

    QDate selectedDate() const { return m_day; }
    void setSelectedDate(QDate day);
    // The user chosen (nothing: everybody) and the kind chosen (empty: every kind).
    std::optional<qint64> selectedUser() const;
    QString selectedKind() const;
    JournalQuery query() const;

    QWidget *dayChip() const { return m_dayChip; }
    QLabel *dayText() const { return m_dayText; }
    DropDownField *userField() const { return m_userField; }
    DropDownField *kindField() const { return m_kindField; }
    QPushButton *exportButton() const { return m_export; }
    RefreshBanner *refreshBanner() const { return m_banner; }
    // The table of a desktop window; a narrow window paints one row of two lines per
    // entry in the list view instead.
    QTableView *table() const { return m_table; }
    RecordListView *listView() const { return m_list; }
    // The one of the two shown now.
    QAbstractItemView *rowsView() const;
    JournalListModel *model() const { return m_model; }
    // "loading", "error", "empty" or "list": what the body shows.
    QString bodyState() const;
    QString errorText() const;
    bool isLoading() const { return m_loading; }

    // Loads the day again under the chosen filters. A refresh (F5, "Réessayer") keeps the
    // rows shown when it fails; a new day or filter shows the loading view first.
    QCoro::Task<void> reload();
    QCoro::Task<void> _pickDate();
    // The rows shown, written to journal-AAAA-MM-JJ.csv where the save dialog says.
    QCoro::Task<void> _exportCsv();
    // Enter or a double click on a parcel's entry opens that parcel's details, when the
    // agency's list holds it; other entries open nothing.
    void openRow(int row);

signals:
    void loaded();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QCoro::Task<void> load(bool keepRows);
    void showPage(int page);
    void rememberUsers(const QList<JournalEntry> &entries);
    void fillUsers();
    void updateExport();
    void setWide(bool wide);

    QDate m_day;
    QWidget *m_dayChip = nullptr;
    QLabel *m_dayText = nullptr;
    DropDownField *m_userField = nullptr;
    DropDownField *m_kindField = nullptr;
    QPushButton *m_export = nullptr;
    RefreshBanner *m_banner = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_error = nullptr;
    QTableView *m_table = nullptr;
    RecordListView *m_list = nullptr;
    JournalListModel *m_model = nullptr;
    bool m_loading = false;
    bool m_hasRows = false; // a list of this query was shown
    quint64 m_generation = 0;
    // Users met in the day's entries, offered in the user filter: id and name.
    QList<QPair<qint64, QString>> m_users;
    bool m_fillingUsers = false;
};
