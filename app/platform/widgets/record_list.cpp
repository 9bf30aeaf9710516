/*
 * Shows long lists through a model of kept source positions, a delegate that paints rows and a
 * view that handles their buttons. Filtering replaces the position vector through setKept, and
 * data and rowOf translate between rows and source positions. Buttons are not widgets: the view
 * asks the delegate's hitAreas for rectangles and emits the delegate's buttonClicked, or its own
 * opened for the row. The painting helpers and the empty-list page at the end use the icon font.
 */
#include "platform/widgets/record_list.h"

#include "platform/widgets/icons.h"
#include "platform/widgets/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

int KeptRowsModel::rowCount(const QModelIndex &parent) const {
    // A flat list has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : int(m_kept.size());
}

QVariant KeptRowsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const int source = m_kept[size_t(index.row())];
    switch (role) {
    case SourceIndexRole:
        return source;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return rowText(source);
    default:
        return {};
    }
}

// Binary search, which needs the kept positions in ascending order, as refilter builds them. With
// {1, 4, 7} kept, position 4 is row 1 and position 5 gives -1.
int KeptRowsModel::rowOf(int sourceIndex) const {
    const auto it = std::lower_bound(m_kept.begin(), m_kept.end(), sourceIndex);
    return it != m_kept.end() && *it == sourceIndex ? int(it - m_kept.begin()) : -1;
}

void KeptRowsModel::setKept(std::vector<int> kept) {
    // The reset makes views drop their indexes, so selection and current row do not survive a new
    // filter.
    beginResetModel();
    m_kept = std::move(kept);
    endResetModel();
}

QList<RowDelegate::HitArea> RowDelegate::hitAreas(const QStyleOptionViewItem &, const QModelIndex &) const {
    return {};
}

void RowDelegate::paintBackground(QPainter *p, const QStyleOptionViewItem &option) {
    p->fillRect(option.rect, option.state & QStyle::State_Selected ? QColor(0xE3, 0xF2, 0xFD) : palette::white);
    if (option.state & QStyle::State_HasFocus) {
        p->save();
        p->setPen(QPen(palette::blue, 2));
        // Drawn one pixel in, so the 2-pixel pen stays within the row.
        p->drawRect(option.rect.adjusted(1, 1, -1, -1));
        p->restore();
    }
}

RecordListView::RecordListView(QWidget *parent) : QListView(parent) {
    // Lets the view measure one row and reuse its size, which keeps long lists quick but requires
    // rows of equal height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // One click opens a row, as Enter does; a click on a row button does not get here.
    connect(this, &QListView::clicked, this, [this](const QModelIndex &i) { emit opened(i.row()); });
}

void RecordListView::setRowDelegate(RowDelegate *d) {
    m_delegate = d;
    // The view does not take ownership of the delegate, which has to outlive its use here.
    setItemDelegate(d);
}

std::pair<int, int> RecordListView::buttonAt(const QPoint &pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !m_delegate) return {-1, -1};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Hit areas are in viewport coordinates based on the row's rectangle, so they match the
    // painted buttons only if the delegate derives both from option.rect.
    option.rect = visualRect(index);
    for (const RowDelegate::HitArea &a : m_delegate->hitAreas(option, index))
        if (a.rect.contains(pos)) return {index.row(), a.id};
    return {-1, -1};
}

void RecordListView::mousePressEvent(QMouseEvent *e) {
    m_pressedButton = e->button() == Qt::LeftButton ? buttonAt(e->position().toPoint()) : std::pair{-1, -1};
    if (m_pressedButton.first >= 0) {
        // The base handler is skipped for a button press, so the row is made current here.
        setCurrentIndex(model()->index(m_pressedButton.first, 0));
        return; // a row button: the row itself is not clicked
    }
    QListView::mousePressEvent(e);
}

void RecordListView::mouseReleaseEvent(QMouseEvent *e) {
    if (m_pressedButton.first >= 0) {
        const auto pressed = m_pressedButton;
        // Cleared before the signal, so the receiver finds no press pending.
        m_pressedButton = {-1, -1};
        // Counts as a click only when the release hits the same row and button id; sliding off
        // cancels it.
        if (buttonAt(e->position().toPoint()) == pressed) emit m_delegate->buttonClicked(pressed.first, pressed.second);
        return;
    }
    QListView::mouseReleaseEvent(e);
}

void RecordListView::keyPressEvent(QKeyEvent *e) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        emit opened(current.row());
        return;
    }
    if (current.isValid() && e->key() == Qt::Key_Space && m_delegate) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(current);
        const auto areas = m_delegate->hitAreas(option, current);
        // A row without buttons leaves Space to QListView's own handling.
        if (!areas.isEmpty()) {
            emit m_delegate->buttonClicked(current.row(), areas.first().id);
            return;
        }
    }
    QListView::keyPressEvent(e);
}

void rowpaint::icon(QPainter *p, const QRect &r, const QString &name, const QColor &c, int px) {
    p->setFont(icons::font(px));
    p->setPen(c);
    p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, icons::glyph(name));
}

int rowpaint::text(QPainter *p, const QRect &r, const QString &t, const QFont &f, const QColor &c,
                   Qt::Alignment a) {
    p->setFont(f);
    p->setPen(c);
    const QFontMetrics fm(f);
    // Elided to the rectangle's width, and the advance returned below is that of the shortened
    // text, so a caller can place the next item right after it.
    const QString shown = fm.elidedText(t, Qt::ElideRight, r.width());
    p->drawText(r, a | Qt::AlignVCenter, shown);
    return fm.horizontalAdvance(shown);
}

// The page is returned without a parent, so the caller has to give it one or delete it. Equal
// stretches above and below centre the contents vertically.
QWidget *emptyListView(const QString &icon, const QString &title, const QString &hint) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("emptyView"));
    auto *col = new QVBoxLayout(w);
    col->addStretch();
    col->addWidget(icons::label(icon, 72, palette::grey400), 0, Qt::AlignHCenter);
    auto *titleLabel = new QLabel(title);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                                  .arg(palette::grey800.name())
                                  .arg(theme::type::title));
    auto *hintLabel = new QLabel(hint);
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(palette::grey600.name()).arg(theme::type::body));
    col->addWidget(titleLabel);
    col->addWidget(hintLabel);
    col->addStretch();
    return w;
}
