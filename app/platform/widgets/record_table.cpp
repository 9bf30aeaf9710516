/*
 * Shows a list model as a sortable table with the chosen record's details in a pane next to it.
 * ColumnsModel reads the cells through the functions of each TableColumn, a sort proxy orders
 * them, and the table shows the proxy, so a table row has to be mapped back before it can serve as
 * a row of the list. A change of the current row leads to showDetails, which swaps the widget in
 * the pane. m_shownId remembers the record shown, and afterReset uses it to find that record again
 * once the model was reset.
 */
#include "platform/widgets/record_table.h"

#include "platform/widgets/screen_stack.h"
#include "platform/widgets/theme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

ColumnsModel::ColumnsModel(QAbstractItemModel *list, QList<TableColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_list(list), m_columns(std::move(columns)) {
    // The list models only reset; any other change is taken as one too.
    connect(list, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(list, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    // Begin and end have to come in pairs: each signal announcing a change opens the reset, and
    // its counterpart below closes it.
    for (auto about : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
        connect(list, about, this, [this] { beginResetModel(); });
    for (auto done : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(list, done, this, [this] { endResetModel(); });
    connect(list, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { beginResetModel(); });
    connect(list, &QAbstractItemModel::layoutChanged, this, [this] { endResetModel(); });
    // Row numbers are the same on both sides, but one list row feeds all the columns here, so a
    // change is passed on from the first column to the last.
    connect(list, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &a, const QModelIndex &b) {
        if (!m_columns.isEmpty()) emit dataChanged(index(a.row(), 0), index(b.row(), int(m_columns.size()) - 1));
    });
}

int ColumnsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() || !m_list ? 0 : m_list->rowCount();
}

int ColumnsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ColumnsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.column() >= m_columns.size()) return {};
    const TableColumn &c = m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return c.text(index.row());
    case SortRole:
        // The proxy sorts by this role. A key lets numbers go by value: as texts "10" sorts before
        // "9", as integer keys 9 comes before 10.
        return c.key ? c.key(index.row()) : QVariant(c.text(index.row()));
    default:
        return {};
    }
}

QVariant ColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

MasterDetailView::MasterDetailView(Setup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)) {
    setObjectName(QStringLiteral("masterDetail"));
    m_columns = new ColumnsModel(m_setup.list, m_setup.columns, this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_columns);
    m_sorted->setSortRole(ColumnsModel::SortRole);
    m_sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_sorted->setSortLocaleAware(true);

    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("recordTable"));
    m_table->setModel(m_sorted);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(-1, Qt::AscendingOrder); // the list's own order until a header is pressed
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false); // Tab leaves the table, arrows move in it
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(36);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSortIndicatorClearable(true);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->viewport()->installEventFilter(this);
    m_table->setStyleSheet(
        QStringLiteral("QTableView { background: white; alternate-background-color: %1; border: none;"
                       " gridline-color: %2; selection-background-color: #E3F2FD; selection-color: %3; }"
                       " QTableView:focus { border: 2px solid %4; }"
                       " QHeaderView::section { background: white; border: none; border-bottom: 1px solid %2;"
                       " padding: 6px 8px; font-weight: 600; color: %3; }")
            .arg(palette::grey100.name(), palette::grey300.name(), palette::text.name(), palette::blue.name()));
    m_table->installEventFilter(this);
    connect(m_table, &QTableView::doubleClicked, this, [this] { enterDetails(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // The table counts rows in sorted order, while the setup's functions and chosen()
                // count them in the list's order. With the list's row 4 sorted to the top, table
                // row 0 becomes 4 here.
                const int row = current.isValid() ? m_sorted->mapToSource(current).row() : -1;
                showDetails(row);
                emit chosen(row);
            });
    // The table connected to the same signal in setModel, and Qt calls slots in the order of
    // connection, so the old current index is gone before afterReset picks a new one.
    connect(m_sorted, &QAbstractItemModel::modelReset, this, &MasterDetailView::afterReset);
    connect(m_sorted, &QAbstractItemModel::layoutChanged, this, [this] {
        if (m_table->currentIndex().isValid()) m_table->scrollTo(m_table->currentIndex());
    });

    auto *paneBox = new QWidget;
    paneBox->setObjectName(QStringLiteral("detailPane"));
    paneBox->setAttribute(Qt::WA_StyledBackground, true);
    paneBox->setStyleSheet(QStringLiteral("#detailPane { background: white; border-left: 1px solid %1; }")
                               .arg(palette::grey300.name()));
    m_pane = new QStackedLayout(paneBox);
    m_empty = new QLabel(m_setup.emptyText);
    m_empty->setObjectName(QStringLiteral("detailEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                               .arg(palette::grey600.name())
                               .arg(theme::type::bodyLarge));
    m_pane->addWidget(m_empty);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_table, 3);
    row->addWidget(paneBox, 2);
    setFocusProxy(m_table);
    // Comes last because it fills the pane: it chooses the first row, or shows the empty text for
    // a list without rows.
    afterReset();
}

QWidget *MasterDetailView::withAction(QWidget *details, QWidget *action) {
    auto *pane = new QWidget;
    auto *col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(details, 1);
    if (action) {
        auto *bar = new QWidget;
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(16, 0, 16, 12);
        row->addWidget(action);
        col->addWidget(bar);
    }
    return pane;
}

int MasterDetailView::currentRow() const {
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? m_sorted->mapToSource(current).row() : -1;
}

// Goes through the table's current index, so currentRowChanged does the rest: it shows the details
// and emits chosen(). A row outside the list maps to an invalid index and changes nothing.
void MasterDetailView::choose(int row) {
    const QModelIndex at = m_sorted->mapFromSource(m_columns->index(row, 0));
    if (at.isValid()) m_table->setCurrentIndex(at);
}

void MasterDetailView::afterReset() {
    // The record chosen before stays chosen when it is still listed, else the first row.
    const int rows = m_columns->rowCount();
    int keep = -1;
    // -1 stands for no record shown, so only ids of zero or more are looked for; the search stops
    // at the first match.
    if (m_shownId >= 0 && m_setup.id)
        for (int r = 0; r < rows && keep < 0; ++r)
            if (m_setup.id(r) == m_shownId) keep = r;
    // The first row as the table shows it, which under a sort need not be row 0 of the list.
    if (keep < 0 && rows > 0) keep = m_sorted->mapToSource(m_sorted->index(0, 0)).row();
    if (keep < 0) {
        showDetails(-1);
        return;
    }
    choose(keep);
    showDetails(keep); // the same row index may hold another record now
}

void MasterDetailView::showDetails(int row) {
    const qint64 id = row >= 0 && m_setup.id ? m_setup.id(row) : -1;
    // A row carrying the id already shown keeps its widget, so a reload does not replace details
    // someone is working in.
    if (row >= 0 && id == m_shownId && m_details) return;
    if (m_details) {
        m_pane->removeWidget(m_details);
        m_details->hide();
        m_details->setParent(nullptr);
        // Deleted later because this may run inside a handler of the old details, for example when
        // one of their buttons reloads the list.
        m_details->deleteLater();
    }
    m_shownId = row >= 0 ? id : -1;
    if (row < 0 || !m_setup.details) {
        m_pane->setCurrentWidget(m_empty);
        return;
    }
    m_details = m_setup.details(row);
    // The details are beside the list, not over it: no way back to show.
    for (QWidget *back : m_details->findChildren<QWidget *>(QStringLiteral("backButton"))) back->hide();
    m_pane->addWidget(m_details);
    m_pane->setCurrentWidget(m_details);
}

void MasterDetailView::enterDetails() {
    if (m_details) ScreenStack::focusFirstControl(m_details);
}

void MasterDetailView::spreadColumns() {
    // The columns share the table's width by their weights; a clerk may still drag them.
    int total = 0;
    for (const TableColumn &c : m_setup.columns) total += qMax(1, c.width);
    const int width = m_table->viewport()->width();
    if (total <= 0 || width <= 0) return;
    // Weights 3, 1 and 1 in 500 pixels give 300, 100 and 100. The division rounds down, and the
    // stretched last column takes the pixels left over.
    for (int i = 0; i < m_setup.columns.size(); ++i)
        m_table->setColumnWidth(i, width * qMax(1, m_setup.columns[i].width) / total);
}

bool MasterDetailView::eventFilter(QObject *o, QEvent *e) {
    // The viewport is watched rather than the table, as its width can also change when the
    // vertical scroll bar comes or goes. Widths a clerk has dragged last until the next such
    // resize.
    if (o == m_table->viewport() && e->type() == QEvent::Resize) spreadColumns();
    if (o == m_table && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_table->currentIndex().isValid()) {
            enterDetails();
            return true;
        }
        // currentRow() gives the row of the list, not of the sorted table. With no action set,
        // Space goes on to the table.
        if (key == Qt::Key_Space && m_setup.action && m_table->currentIndex().isValid()) {
            m_setup.action(currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}
