/*
 * Builds the shared display pieces for tills: short texts and colours from a till's state, a
 * validated amount field, the full summary of figures, and a chip that shows a day. Amounts arrive
 * as whole centimes and become text only at the moment a label is made. Typed amounts go the other
 * way, through typedCentimes(), which the field's validator also uses, so a text the field accepts
 * converts to a value as well. The functions returning widgets create them without a parent, and
 * the caller takes ownership by putting them in a layout.
 */
#include "screens/caisse/caisse_parts.h"

#include "platform/formats.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/theme.h"
#include "screens/caisse/caisse_requise.h"
#include "screens/constants.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace caisseui {

namespace {

// Falls back to the raw string when it does not parse, so the reader still sees what was received
// instead of a blank. The quotes in the pattern keep "à" as literal text.
QString dayAndTime(const QString &iso) {
    const std::optional<QDateTime> t = formats::readIsoWallClock(iso);
    if (!t) return iso;
    return t->toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
}

// The transparent background lets the colour of whatever lies behind the label show through. The
// label has no parent until a layout takes it.
QLabel *label(const QString &text, int size, QFont::Weight weight, const QColor &color) {
    auto *l = new QLabel(text);
    l->setFont(theme::font(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return l;
}

// One line: the label at the left, the amount at the right.
void addLine(QGridLayout *grid, const QString &name, const QString &value,
             const QString &objectName, const QColor &color = palette::text, bool strong = false) {
    // Read once, before either widget goes in: adding the name extends the grid, so a second
    // rowCount() for the amount would place it one row lower than its name.
    const int row = grid->rowCount();
    grid->addWidget(
        label(name, theme::type::body, strong ? QFont::DemiBold : QFont::Normal, palette::grey800),
        row, 0);
    QLabel *v = label(value, strong ? theme::type::bodyLarge : theme::type::body,
                      strong ? QFont::Bold : QFont::DemiBold, color);
    v->setObjectName(objectName);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(v, row, 1);
}

// A plain one-pixel frame coloured by its background, with the style sheet border off so that
// nothing else is drawn in that single pixel.
QFrame *rule() {
    auto *f = new QFrame;
    f->setFixedHeight(1);
    f->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::grey200.name()));
    return f;
}

} // namespace

QString ouverteLeText(const QString &iso) {
    return QStringLiteral("Caisse ouverte le ") + dayAndTime(iso);
}

QString fermeeLeText(const QString &iso) {
    return QStringLiteral("Fermée le ") + dayAndTime(iso);
}

// An open till shows no number even if one is set. A closed one with numero 3 gives "Fermée n° 3",
// and without a number just "Fermée".
QString statutText(const Caisse &c) {
    if (c.ouverte()) return QStringLiteral("Ouverte");
    return c.numero ? QStringLiteral("Fermée n° %1").arg(*c.numero) : QStringLiteral("Fermée");
}

// Takes the difference in centimes, so being short by a single centime is already red: green is
// for an exact zero.
QColor ecartColor(qint64 ecart) {
    if (ecart < 0) return palette::red;
    if (ecart == 0) return palette::green;
    return palette::blue;
}

// Adds only the plus; a negative amount goes to formatCentimesFcfa() as it is, and zero stays
// unsigned.
QString signedFcfa(qint64 centimes) {
    return centimes > 0 ? QStringLiteral("+") + formatCentimesFcfa(centimes)
                        : formatCentimesFcfa(centimes);
}

// Counts follow the same rule as the opening float: a typed 500 becomes 50000 centimes, and
// unreadable or negative input gives nothing.
std::optional<qint64> typedCentimes(const QString &typed) {
    return fondCentimes(typed);
}

// Check the field with validate() before converting its text: the validator refuses whatever
// typedCentimes() cannot convert, so the conversion can be dereferenced after a successful check.
// Zero is accepted, since a drawer may be empty.
FormField *amountField(const QString &label, const QString &icon, const QString &name,
                       const QString &emptyMessage) {
    FieldDecoration d = inputDecorationMethod(label);
    d.prefixIcon = icon;
    auto *f = new FormField(d);
    f->setObjectName(name);
    f->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    f->edit()->setMaxLength(20);
    // emptyMessage is captured by value because the validator outlives this call. Blank text is
    // tested first so that it gets the caller's message and not "Montant invalide".
    f->setValidator([emptyMessage](const QString &t) -> std::optional<QString> {
        if (t.trimmed().isEmpty()) return emptyMessage;
        if (!typedCentimes(t)) return QStringLiteral("Montant invalide");
        return std::nullopt;
    });
    return f;
}

// Number, counted amount and difference are optional in the till, and each line is left out when
// its value is absent, so an open till without a count shows only the float and the expected
// amount. The object names set here identify the individual figures.
QWidget *resume(const Caisse &c) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("caisseResume"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    if (c.numero) {
        QLabel *numero = label(QStringLiteral("Caisse n° %1").arg(*c.numero), theme::type::headline,
                               QFont::Bold, palette::text);
        numero->setObjectName(QStringLiteral("caisseNumero"));
        col->addWidget(numero);
    }
    // This grid has no parent yet; addLayout() below attaches it to col, which also makes its
    // labels children of w.
    auto *drawer = new QGridLayout;
    drawer->setHorizontalSpacing(16);
    drawer->setVerticalSpacing(8);
    drawer->setColumnStretch(0, 1);
    addLine(drawer, QStringLiteral("Fond de caisse"), formatCentimesFcfa(c.fond),
            QStringLiteral("fond"));
    addLine(drawer, QStringLiteral("Attendu"), formatCentimesFcfa(c.attendu),
            QStringLiteral("attendu"), palette::text, true);
    if (c.compte)
        addLine(drawer, QStringLiteral("Compté"), formatCentimesFcfa(*c.compte),
                QStringLiteral("compte"), palette::text, true);
    // The sign and the colour come from the same value: a difference of -50000 centimes is shown
    // in red, +50000 in blue with a plus.
    if (c.ecart)
        addLine(drawer, QStringLiteral("Écart"), signedFcfa(*c.ecart), QStringLiteral("ecart"),
                ecartColor(*c.ecart), true);
    col->addLayout(drawer);
    col->addWidget(rule());

    // A separate grid with tighter spacing than the one above. The figures are shown as received,
    // and the total is the one carried by the till, not a sum made here.
    auto *totals = new QGridLayout;
    totals->setHorizontalSpacing(16);
    totals->setVerticalSpacing(6);
    totals->setColumnStretch(0, 1);
    addLine(totals, QStringLiteral("Espèces"), formatCentimesFcfa(c.totaux.especes),
            QStringLiteral("totalEspeces"));
    addLine(totals, QStringLiteral("Mobile money"), formatCentimesFcfa(c.totaux.mobileMoney),
            QStringLiteral("totalMobileMoney"));
    addLine(totals, QStringLiteral("Colis"), formatCentimesFcfa(c.totaux.colis),
            QStringLiteral("totalColis"));
    addLine(totals, QStringLiteral("Voyage"), formatCentimesFcfa(c.totaux.voyage),
            QStringLiteral("totalVoyage"));
    addLine(totals, QStringLiteral("Total"), formatCentimesFcfa(c.totaux.total),
            QStringLiteral("totalCaisse"), palette::text, true);
    col->addLayout(totals);
    return w;
}

} // namespace caisseui

// The chip has no text until setDay() is called, so its owner must set a day before showing it.
// Strong focus lets it be reached by Tab as well as by click. The style rules are tied to the
// object name "dayChip", so renaming the object would lose the rounded border and the thicker
// focus border.
CaisseDayChip::CaisseDayChip(QWidget *parent) : ActivableFrame(parent) {
    setObjectName(QStringLiteral("dayChip"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 10, 6);
    row->setSpacing(8);
    row->addWidget(icons::label(QStringLiteral("calendar_today"), 18, palette::blue));
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("dayText"));
    m_text->setFont(theme::font(theme::type::body, QFont::DemiBold));
    row->addWidget(m_text);
    row->addWidget(icons::label(QStringLiteral("keyboard_arrow_down"), 20, palette::grey800));
    setStyleSheet(
        QStringLiteral("#dayChip { background: %1; border: 1px solid %2; border-radius: 16px; }"
                       " #dayChip:focus { border: 2px solid %3; }")
            .arg(QColor(0xE3F2FDu).name(), QColor(0xBBDEFBu).name(), palette::blue.name()));
}

// The accessible name is copied from the visible text, so a screen reader announces the same day
// that is drawn.
void CaisseDayChip::setDay(QDate day) {
    m_text->setText(formats::longDay(day));
    setAccessibleName(m_text->text());
}

