/*
 * Provides form widgets with a common caption and error line, and a wrapping layout. PickerField
 * only displays what it is given and emits activated(), leaving it to its user to call setValue()
 * with a choice. DropDownField wraps a combo box and judges the choice when validate() is called.
 * In both, the error label's hidden state is the sole record of a standing error. ExpandableEntry
 * follows its header through an event filter, and FlowLayout measures and positions with the same
 * walk.
 */
#include "platform/widgets/fields.h"

#include "platform/widgets/icons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

QLabel *caption(const QString &text) {
    auto *cap = new QLabel(text);
    cap->setObjectName(QStringLiteral("fieldLabel"));
    cap->setStyleSheet(QStringLiteral("color: #616161; font-size: %1px; background: transparent;")
                           .arg(theme::type::caption));
    return cap;
}

// Hidden explicitly from the start, because the fields ask isHidden() whether an error stands;
// isVisible() would also be false while the window around it is not shown.
QLabel *errorLine() {
    auto *l = new QLabel;
    l->setObjectName(QStringLiteral("fieldError"));
    l->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: %1px; padding-left: 12px;").arg(theme::type::caption));
    l->setWordWrap(true);
    l->hide();
    return l;
}

bool isActivationKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

} // namespace

PickerField::PickerField(const QString &label, const QString &trailingIcon, QWidget *parent)
    : QFrame(parent), m_box(new QWidget), m_text(new QLabel), m_error(errorLine()) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    m_box->setObjectName(QStringLiteral("fieldBox"));
    m_box->setAttribute(Qt::WA_StyledBackground, true);
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 6, 10, 6);
    auto *inner = new QVBoxLayout;
    inner->setSpacing(0);
    if (!label.isEmpty()) inner->addWidget(caption(label));
    m_text->setObjectName(QStringLiteral("pickerValue"));
    m_text->setMinimumHeight(30);
    inner->addWidget(m_text);
    row->addLayout(inner, 1);
    auto *icon = icons::label(trailingIcon, 22, palette::grey600);
    icon->setObjectName(QStringLiteral("pickerIcon"));
    icon->setProperty("glyph", trailingIcon);
    row->addWidget(icon);
    col->addWidget(m_box);
    col->addWidget(m_error);
    setValue(QString());
}

void PickerField::setPlaceholder(const QString &text) {
    m_placeholder = text;
    // Passing the same value back refreshes the text and keeps a shown error, since setValue()
    // hides it only on a change.
    setValue(m_value);
}

void PickerField::setValue(const QString &text) {
    // A message is about the value it judged: a new value takes it away.
    if (text != m_value && !m_error->isHidden()) m_error->hide();
    m_value = text;
    m_text->setText(text.isEmpty() ? m_placeholder : text);
    m_text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; background: transparent;")
                              .arg(text.isEmpty() ? palette::grey600.name() : palette::text.name())
                              .arg(theme::type::bodyLarge));
    restyle();
}

void PickerField::setError(const QString &message) {
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    restyle();
}

QString PickerField::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// An error outranks focus: a focused field with a message keeps the red border, and the blue one
// shows only once the message is gone.
void PickerField::restyle() {
    const QString border = !m_error->isHidden() ? QStringLiteral("1px solid #D32F2F")
                           : hasFocus()         ? QStringLiteral("2px solid %1").arg(palette::blue.name())
                                                : QStringLiteral("1px solid transparent");
    m_box->setStyleSheet(QStringLiteral("#fieldBox { background: %1; border: %2; border-radius: %3px; }")
                             .arg(palette::grey300.name(), border)
                             .arg(theme::radius::medium));
}

void PickerField::mouseReleaseEvent(QMouseEvent *e) {
    // A press that is dragged off the field and released outside does nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit activated();
}

void PickerField::keyPressEvent(QKeyEvent *e) {
    // A held key repeats; only its first press counts, so the picker is asked for once.
    if (isActivationKey(e->key()) && !e->isAutoRepeat()) {
        emit activated();
        return;
    }
    QFrame::keyPressEvent(e);
}

void PickerField::focusInEvent(QFocusEvent *e) {
    QFrame::focusInEvent(e);
    restyle();
}

void PickerField::focusOutEvent(QFocusEvent *e) {
    QFrame::focusOutEvent(e);
    restyle();
}

DropDownField::DropDownField(const QString &label, const QStringList &items, QWidget *parent)
    : QWidget(parent), m_combo(new QComboBox), m_error(errorLine()) {
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    if (!label.isEmpty()) col->addWidget(caption(label));
    m_combo->setObjectName(QStringLiteral("dropDown"));
    m_combo->addItems(items);
    // addItems() selects the first item of an empty combo box; -1 takes this back, so nothing
    // counts as chosen. The signals are connected further down, so this start-up change is not
    // announced.
    m_combo->setCurrentIndex(-1);
    m_combo->setMinimumHeight(40);
    m_combo->setAccessibleName(label);
    m_combo->setStyleSheet(QStringLiteral("QComboBox { background: %1; border: none; border-radius: %2px;"
                                          " padding: 4px 12px; font-size: %3px; color: #212121; }"
                                          " QComboBox::drop-down { border: none; width: 28px; }"
                                          " QComboBox:focus { border: 2px solid #1E88E5; }")
                               .arg(palette::grey300.name())
                               .arg(theme::radius::medium)
                               .arg(theme::type::bodyLarge));
    col->addWidget(m_combo);
    col->addWidget(m_error);
    connect(m_combo, &QComboBox::currentTextChanged, this, &DropDownField::currentTextChanged);
    connect(m_combo, &QComboBox::currentIndexChanged, m_error, &QWidget::hide);
}

QString DropDownField::currentText() const { return m_combo->currentIndex() < 0 ? QString() : m_combo->currentText(); }

// An unknown text gives -1 from findText(), which clears the choice.
void DropDownField::setCurrentText(const QString &text) { m_combo->setCurrentIndex(m_combo->findText(text)); }

// Without a validator the choice passes. An empty message still fails the field, since has_value()
// decides and not the text.
bool DropDownField::validate() {
    const auto message = m_validator ? m_validator(currentText()) : std::nullopt;
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
    return !message.has_value();
}

QString DropDownField::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

ExpandableEntry::ExpandableEntry(QWidget *header, QWidget *parent)
    : QFrame(parent), m_header(new QWidget), m_chevron(nullptr), m_body(new QWidget),
      m_bodyLayout(new QVBoxLayout(m_body)) {
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_header->setObjectName(QStringLiteral("entryHeader"));
    m_header->setFocusPolicy(Qt::StrongFocus);
    m_header->setCursor(Qt::PointingHandCursor);
    // The header is a plain QWidget, so its clicks, keys and focus changes are handled in
    // eventFilter().
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(header, 1);
    m_chevron = icons::label(QStringLiteral("expand_more"), 24, Qt::white);
    m_chevron->setObjectName(QStringLiteral("entryChevron"));
    row->addWidget(m_chevron);
    col->addWidget(m_header);
    m_bodyLayout->setContentsMargins(0, 0, 0, 8);
    m_bodyLayout->setSpacing(0);
    m_body->hide();
    col->addWidget(m_body);
}

void ExpandableEntry::setExpanded(bool expanded) {
    // Stopping here when nothing changes means expandedChanged() reports real changes only,
    // whether they come from the header or from a caller.
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    m_body->setVisible(expanded);
    m_chevron->setText(icons::glyph(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more")));
    emit expandedChanged(expanded);
}

bool ExpandableEntry::eventFilter(QObject *o, QEvent *e) {
    if (o == m_header) {
        if (e->type() == QEvent::MouseButtonRelease) {
            setExpanded(!m_expanded);
            return true;
        }
        if (e->type() == QEvent::KeyPress && isActivationKey(static_cast<QKeyEvent *>(e)->key())) {
            setExpanded(!m_expanded);
            return true;
        }
        // Focus events are not consumed: they go on to the header after the background is set.
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
            m_header->setStyleSheet(e->type() == QEvent::FocusIn
                                        ? QStringLiteral("#entryHeader { background: rgba(255,255,255,40); }")
                                        : QString());
    }
    return QFrame::eventFilter(o, e);
}

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing) : QLayout(parent), m_h(hSpacing), m_v(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt() ends the loop by returning null once the list is empty.
FlowLayout::~FlowLayout() {
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// A dry run of place() that moves nothing. The zero height does no harm, as place() reads only the
// position and the width.
int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// The largest single item decides, because lines can wrap down to one item each.
QSize FlowLayout::minimumSize() const {
    QSize s;
    for (QLayoutItem *item : m_items) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Asks for one line holding every item. Each width brings a gap with it, the last one too: two
// items of 50 with a gap of 8 give 116.
QSize FlowLayout::sizeHint() const {
    int w = 0;
    for (QLayoutItem *item : m_items) w += item->sizeHint().width() + m_h;
    return {w, heightForWidth(qMax(w, 1))};
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Returns the height from the top of rect through the bottom margin, and moves the items only when
// apply is set. Two lines of 30 with a gap of 8 and no margins leave y at 38, and 38 + 30 gives
// 68.
int FlowLayout::place(const QRect &rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x(), y = area.y(), lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        // Items of hidden widgets count as empty and take neither room nor a gap.
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // right() is the last pixel inside, hence the + 1. In a width of 100 with gaps of 8, two
        // items of 46 fit exactly (54 + 46 = 100) and a third wraps. An item wider than the line
        // stays where it is when it comes first, as lineHeight is still 0.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_v;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_h;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}
