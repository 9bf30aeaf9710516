#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class QLabel;
class QSortFilterProxyModel;
class QStackedLayout;
class QTableView;

// One column of a record table, read from a row of the list model it stands over.
struct TableColumn {
    QString title;
    std::function<QString(int row)> text;
    // What the column sorts by; the text when absent.
    std::function<QVariant(int row)> key = {};
    int width = 1; // its share of the table's width, against the other columns'
};

// The rows of a one-column list model as table columns: the same rows, the same resets.
class ColumnsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int SortRole = Qt::UserRole + 40;
    ColumnsModel(QAbstractItemModel *list, QList<TableColumn> columns, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QPointer<QAbstractItemModel> m_list;
    QList<TableColumn> m_columns;
};

// The desktop form of a record list: a table sorted by any column, beside a pane with
// the chosen record's details. The current row follows the keyboard; Enter (or a double
// click) takes the keyboard into the details.
class MasterDetailView : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        QAbstractItemModel *list = nullptr; // one column, rows as the list shows them
        QList<TableColumn> columns;
        // The record's identity, so the choice survives a reload or a new sort.
        std::function<qint64(int row)> id;
        // The details of a row (owned by the pane from then on).
        std::function<QWidget *(int row)> details;
        QString emptyText; // the pane with nothing chosen
        // The row's own action (dispatch, move), pressed with Space as on the cards.
        std::function<void(int row)> action = {};
    };
    explicit MasterDetailView(Setup setup, QWidget *parent = nullptr);

    // Details with the row's own action under them (a button), as the pane shows them.
    static QWidget *withAction(QWidget *details, QWidget *action);

    QTableView *table() const { return m_table; }
    // The row of the list model chosen now, -1 for none.
    int currentRow() const;
    QWidget *details() const { return m_details; }
    // Chooses the row of the list model (and shows its details).
    void choose(int row);

signals:
    void chosen(int row);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void afterReset();
    void showDetails(int row);
    void enterDetails();
    void spreadColumns();
    Setup m_setup;
    ColumnsModel *m_columns;
    QSortFilterProxyModel *m_sorted;
    QTableView *m_table;
    QStackedLayout *m_pane;
    QLabel *m_empty;
    QPointer<QWidget> m_details;
    qint64 m_shownId = -1;
};
