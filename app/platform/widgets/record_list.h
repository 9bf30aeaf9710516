#pragma once
// Large lists: a model over a list held elsewhere, kept as a vector of row indexes
// (no copy of the records, no text made per row), a painting delegate with hit areas
// for buttons inside a row, and a view driven from the keyboard.

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class KeptRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The row's position in the source list (an int).
    static constexpr int SourceIndexRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    int sourceIndex(int row) const { return row >= 0 && row < int(m_kept.size()) ? m_kept[size_t(row)] : -1; }
    // The row showing a source position, or -1 when it is filtered out.
    int rowOf(int sourceIndex) const;

protected:
    void setKept(std::vector<int> kept);
    const std::vector<int> &kept() const { return m_kept; }
    // Text of one row for accessibility and tooltips, made only when asked.
    virtual QString rowText(int sourceIndex) const = 0;

private:
    std::vector<int> m_kept;
};

template <class T> class RecordListModel : public KeptRowsModel {
public:
    using Filter = std::function<bool(const T &)>;
    using Describe = std::function<QString(const T &)>;

    explicit RecordListModel(Describe describe = {}, QObject *parent = nullptr)
        : KeptRowsModel(parent), m_describe(std::move(describe)) {}

    // The list is shared with its holder, not copied.
    void setRecords(QList<T> records) {
        m_records = std::move(records);
        refilter();
    }
    void setFilter(Filter f) {
        m_filter = std::move(f);
        refilter();
    }
    const QList<T> &records() const { return m_records; }
    const T &record(int row) const { return m_records.at(sourceIndex(row)); }

protected:
    QString rowText(int i) const override { return m_describe ? m_describe(m_records.at(i)) : QString(); }

private:
    void refilter() {
        std::vector<int> kept;
        kept.reserve(size_t(m_records.size()));
        const T *data = m_records.constData();
        for (int i = 0, n = int(m_records.size()); i < n; ++i)
            if (!m_filter || m_filter(data[i])) kept.push_back(i);
        setKept(std::move(kept));
    }
    QList<T> m_records;
    Filter m_filter;
    Describe m_describe;
};

// Paints rows itself; buttons inside a row are hit areas that report a click.
class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct HitArea {
        int id;
        QRect rect;
    };
    using QStyledItemDelegate::QStyledItemDelegate;

    // The buttons of a row painted in option.rect; the first is the one Space presses.
    virtual QList<HitArea> hitAreas(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // The row's background: white, a light blue when selected, a focus frame.
    static void paintBackground(QPainter *p, const QStyleOptionViewItem &option);

signals:
    void buttonClicked(int row, int id);
};

// A list view for RowDelegate rows: arrows move, Enter opens the current row, Space
// presses the row's first button.
class RecordListView : public QListView {
    Q_OBJECT
public:
    explicit RecordListView(QWidget *parent = nullptr);
    void setRowDelegate(RowDelegate *d);
    RowDelegate *rowDelegate() const { return m_delegate; }

signals:
    void opened(int row);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    // The button under a point, as {row, id}, or {-1, -1}.
    std::pair<int, int> buttonAt(const QPoint &pos) const;
    RowDelegate *m_delegate = nullptr;
    std::pair<int, int> m_pressedButton{-1, -1};
};

// What a delegate paints most: an icon glyph, and one line of text elided to the width
// (answering the width it took).
namespace rowpaint {
void icon(QPainter *p, const QRect &r, const QString &name, const QColor &c, int px);
int text(QPainter *p, const QRect &r, const QString &t, const QFont &f, const QColor &c,
         Qt::Alignment a = Qt::AlignLeft);
} // namespace rowpaint

// What a list shows when no record is kept: an icon, a title and a hint, centred.
QWidget *emptyListView(const QString &icon, const QString &title, const QString &hint);
