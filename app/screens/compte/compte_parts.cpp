/*
 * Supplies the parts from which the account page is assembled. The builders return widgets without
 * a parent and leave it to the caller to put them in a layout. The receipt format card is tied to
 * the settings, reading the current format when it is built and storing a new one when another
 * chip is picked. The collapsing header is driven from outside through setScroll, which changes
 * nothing but its height; the resize that follows places and sizes its children.
 */
#include "screens/compte/compte_parts.h"

#include "platform/settings.h"
#include "platform/widgets/card.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/icons.h"
#include "screens/constants.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <iterator>
#include <stdexcept>

namespace compte {

// "ab cd ef" gives "AC": the first letters of the first two words, later ones being ignored. A
// single word "ab" gives "A", and a missing or blank name gives "?".
QString initials(const std::optional<QString> &fullName) {
    if (!fullName || fullName->isEmpty()) return QStringLiteral("?");
    const QString name = fullName->trimmed();
    if (name.isEmpty()) return QStringLiteral("?");
    // Runs of spaces leave empty pieces; the first two words are what counts.
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2) return name.left(1).toUpper();
    return (pieces[0].left(1) + pieces[1].left(1)).toUpper();
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Asks for the width of the whole text, while minimumSizeHint lets a layout squeeze the label down
// to 20 pixels; paintEvent then shortens the text to whatever width it was given.
QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text), fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {20, QFontMetrics(font()).height()}; }

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(palette::text);
    const QFontMetrics fm(font());
    // The text is shortened afresh at each paint, so m_text stays whole and shows in full again
    // when the label widens.
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(m_text, Qt::ElideRight, width()));
}

QWidget *buildInfoRow(const InfoRow &row) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("infoRow"));
    w->setProperty("label", row.label);
    // The dash stands for a missing value. An empty string counts as present and is shown empty.
    const QString value = row.value ? *row.value : QStringLiteral("—");
    w->setProperty("value", value);
    auto *label = new QLabel(row.label);
    label->setStyleSheet(QStringLiteral("color: #757575; font-size: 14px;"));
    // Tested before the pill, so a row that is both multi-line and highlighted is laid out as text
    // under its label.
    if (row.multiLine) {
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(0, 2, 0, 2);
        col->setSpacing(4);
        col->addWidget(label);
        // The value is placed inside HTML, so it has to be escaped: a "<" or "&" in it would
        // otherwise be read as markup.
        auto *v = new QLabel(QStringLiteral("<p align=\"justify\">%1</p>").arg(value.toHtmlEscaped()));
        v->setWordWrap(true);
        v->setStyleSheet(QStringLiteral("color: #212121; font-size: 14px;"));
        col->addWidget(v);
        return w;
    }
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(12);
    h->addWidget(label);
    // A highlighted row without a value falls through to the plain label, so the dash never
    // appears as a pill.
    if (row.highlighted && row.value) {
        h->addStretch();
        auto *pill = new QLabel(value);
        // HexArgb keeps the alpha of 30 out of 255, about 12 percent; plain name() would drop it
        // and paint the pill solid blue.
        pill->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 10px;"
                                           " font-size: 13px; font-weight: 600;")
                                .arg(palette::blue.name(), QColor(palette::blue.red(), palette::blue.green(), palette::blue.blue(), 30).name(QColor::HexArgb)));
        h->addWidget(pill);
    } else {
        auto *v = new ElidedLabel(value);
        QFont f = v->font();
        f.setPixelSize(14);
        f.setWeight(QFont::Medium);
        // ElidedLabel both measures and draws with font(), so setting it here keeps the size hint
        // and the painted text in agreement.
        v->setFont(f);
        h->addWidget(v, 1);
    }
    return w;
}

namespace {
// Tapped, or reached with Tab and pressed with Enter or Space.
class ClickableRow : public QWidget {
public:
    ClickableRow() {
        // Takes the focus from Tab as well as from a click, which the key handling below depends
        // on.
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_StyledBackground, true);
    }
    // May be empty; both handlers test it before calling.
    std::function<void()> action;
protected:
    void mouseReleaseEvent(QMouseEvent *e) override {
        // Acts on release and inside the row, so sliding off before letting go cancels the tap.
        if (rect().contains(e->position().toPoint()) && action) action();
    }
    void keyPressEvent(QKeyEvent *e) override {
        const int k = e->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) && action) {
            action();
            return;
        }
        // Other keys go to the base class, which ignores them so that they can reach the parent
        // widgets.
        QWidget::keyPressEvent(e);
    }
};
} // namespace

QWidget *buildActionItem(const ActionItem &item) {
    auto *w = new ClickableRow;
    w->action = item.action;
    w->setObjectName(QStringLiteral("actionItem"));
    w->setProperty("label", item.label);
    w->setCursor(Qt::PointingHandCursor);
    w->setAccessibleName(item.label);
    // The highlight applies while the row has the focus, which shows keyboard users where they
    // are. The #id selector keeps it off the labels inside.
    w->setStyleSheet(QStringLiteral("#actionItem:focus { background: %1; border-radius: 8px; }")
                         .arg(QColor(0x21, 0x96, 0xF3, 0x24).name(QColor::HexArgb)));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *h = new QHBoxLayout;
    h->setContentsMargins(0, 10, 0, 10);
    h->setSpacing(14);
    auto *icon = icons::label(item.icon, 22, item.iconColor);
    h->addWidget(icon);
    auto *label = new QLabel(item.label);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 500;")
                             .arg(item.labelColor.value_or(palette::text).name()));
    h->addWidget(label, 1);
    h->addWidget(icons::label(QStringLiteral("chevron_right"), 22, QColor(0xBD, 0xBD, 0xBD)));
    col->addLayout(h);
    if (item.separator) {
        auto *line = new QWidget;
        line->setFixedHeight(1);
        line->setAttribute(Qt::WA_StyledBackground, true);
        line->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
        col->addWidget(line);
    }
    return w;
}

QWidget *buildReceiptFormatCard() {
    // The order here ties chip index to format: the labels, the initial selection and the handler
    // all count on it. Being static, the array can be read in the handler's lambda without a
    // capture.
    static constexpr ReceiptFormat kFormats[] = {ReceiptFormat::A5, ReceiptFormat::Roll80, ReceiptFormat::Roll58};
    auto *card = new Card(QStringLiteral("Impression"), QStringLiteral("print"), palette::green);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    auto *label = new QLabel(QStringLiteral("Format du reçu"));
    label->setStyleSheet(QStringLiteral("color: #757575; font-size: 14px;"));
    row->addWidget(label);
    row->addStretch();
    QStringList labels;
    for (const ReceiptFormat f : kFormats) labels << receiptFormatLabel(f);
    auto *chips = new ChoiceChipGroup(labels);
    chips->setObjectName(QStringLiteral("receiptFormatChoice"));
    chips->setAccessibleName(QStringLiteral("Format du reçu"));
    // The current format is selected before the loop that disables the other chips, which spares
    // the selected one, and before the handler is connected, so showing the stored format does not
    // write it back.
    const ReceiptFormat current = settings::receiptFormat();
    for (int i = 0; i < int(std::size(kFormats)); ++i) {
        chips->chip(i)->setAccessibleName(QStringLiteral("Format du reçu : ") + labels[i]);
        if (kFormats[i] == current) chips->setSelected(i);
    }
    row->addWidget(chips);
    card->body()->addLayout(row);

    const bool forced = settings::receiptFormatForced();
    auto *note = new QLabel(forced ? QStringLiteral("Fixé pour ce poste par OVRA_RECEIPT_FORMAT.")
                                   : QStringLiteral("Papier des reçus de colis et des tickets imprimés."));
    note->setObjectName(QStringLiteral("receiptFormatNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 12px;"));
    card->body()->addWidget(note);
    // Set for the machine: the format in use stays shown, the others cannot be picked.
    if (forced)
        for (int i = 0; i < chips->count(); ++i)
            if (i != chips->selected()) chips->setChipEnabled(i, false);

    QObject::connect(chips, &ChoiceChipGroup::selectionChanged, chips, [chips](int index) {
        // Guards the array access below: an index of -1, or one past the last format, stores
        // nothing.
        if (index < 0 || index >= int(std::size(kFormats))) return;
        // Qt does not support exceptions leaving a slot, so a failed save is caught here and
        // reported to the user.
        try {
            settings::setReceiptFormat(kFormats[index]);
        } catch (const std::exception &) {
            showSimpleSnackBar(chips, QStringLiteral("Le format du reçu n'a pas pu être enregistré."), palette::red,
                               palette::white);
        }
    });
    return card;
}

QWidget *buildRolePill(const RolePill &pill) {
    auto *l = new QLabel(pill.text);
    l->setObjectName(QStringLiteral("rolePill"));
    // Without a colour of its own the pill is white at alpha 40 of 255, about 16 percent, so the
    // header's gradient shows through.
    const QColor bg = pill.background.value_or(QColor(255, 255, 255, 40));
    l->setStyleSheet(QStringLiteral("color: white; background: %1; border: 1px solid rgba(255,255,255,0.7);"
                                    " border-radius: 10px; padding: 2px 10px; font-size: 12px;")
                         .arg(bg.name(QColor::HexArgb)));
    return l;
}

// The three children have no layout around them; resizeEvent sets their geometry. The pills alone
// sit in a layout, centred by a stretch on either side.
CollapsingHeader::CollapsingHeader(const QString &initials, const QString &name,
                                   const QList<RolePill> &pills, QWidget *parent)
    : QWidget(parent), m_badge(new QLabel(initials, this)), m_name(new QLabel(name, this)),
      m_pills(new QWidget(this)) {
    setObjectName(QStringLiteral("accountHeader"));
    m_badge->setObjectName(QStringLiteral("initialsBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_name->setObjectName(QStringLiteral("headerName"));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color: white; font-size: 19px; font-weight: 700;"));
    auto *row = new QHBoxLayout(m_pills);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    for (const RolePill &p : pills) row->addWidget(buildRolePill(p));
    row->addStretch();
    // Gives the header its full height from the start, before any scrolling.
    setScroll(0);
}

// Offset 0 gives kExpanded, and each pixel scrolled takes one off until kCollapsed is reached. A
// negative offset stays at kExpanded. A changed height brings on resizeEvent, which does the rest.
void CollapsingHeader::setScroll(int offset) {
    setFixedHeight(qBound(kCollapsed, kExpanded - offset, kExpanded));
}

void CollapsingHeader::resizeEvent(QResizeEvent *) {
    const int h = height();
    const qreal t = qreal(h - kCollapsed) / (kExpanded - kCollapsed); // 1 open, 0 closed
    // The badge goes from 64 pixels when open to 36 when closed. A radius of half its size keeps
    // it round, 32 and 18, and the letters shrink with it from 25 to 14 pixels.
    const int badge = int(36 + 28 * t);
    m_badge->setStyleSheet(QStringLiteral("background: white; color: %1; border-radius: %2px;"
                                          " font-size: %3px; font-weight: 700;")
                               .arg(palette::darkBlue.name())
                               .arg(badge / 2)
                               .arg(int(badge * 0.4)));
    // Above this point the parts are stacked and centred. Fully open, the badge takes y 18 to 81,
    // the name starts at 89 and the pills at 120, each placed from the bottom of the one before,
    // so the order of these calls matters.
    if (t > 0.35) {
        m_badge->setGeometry((width() - badge) / 2, int(18 * t), badge, badge);
        m_name->setGeometry(0, m_badge->geometry().bottom() + 8, width(), 26);
        m_pills->setGeometry(0, m_name->geometry().bottom() + 6, width(), 24);
        // The pills go first, once a fifth of the way is closed, well before the switch to the
        // single row.
        m_pills->setVisible(t > 0.8);
    } else {
        m_badge->setGeometry(16, (h - badge) / 2, badge, badge);
        // The name keeps the full width, so it is centred on the header and not on the space to
        // the right of the badge.
        m_name->setGeometry(0, (h - 26) / 2, width(), 26);
        m_pills->hide();
    }
}

void CollapsingHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The gradient runs corner to corner of the current size, so both colours stay in view as the
    // header shrinks.
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, palette::blue);
    g.setColorAt(1, palette::darkBlue);
    p.fillRect(rect(), g);
}

} // namespace compte
