/*
 * Implements a text field that judges its text on demand, and a form that judges its fields and
 * extra rules in one go. Form::validate() calls validate() on each field, which hands the message
 * to setError(); that updates the label and then redraws the border to match. Editing clears the
 * message without running the validator again. Form keeps plain pointers, so its fields and labels
 * have to be alive whenever it validates.
 */
#include "platform/widgets/form.h"

#include "platform/widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

FormField::FormField(const FieldDecoration &decoration, QWidget *parent)
    : QWidget(parent), m_box(new QWidget), m_edit(new QLineEdit), m_error(new QLabel),
      m_decoration(decoration) {
    // Its own height always: a crowded layout must not squeeze the box and clip its hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    m_box->setObjectName(QStringLiteral("fieldBox"));
    m_box->setAttribute(Qt::WA_StyledBackground, true);
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 6, 6, 6);
    row->setSpacing(8);
    if (!decoration.prefixIcon.isEmpty())
        row->addWidget(icons::label(decoration.prefixIcon, 20, QColor(0x75, 0x75, 0x75)));
    auto *inner = new QVBoxLayout;
    inner->setSpacing(0);
    if (!decoration.label.isEmpty()) {
        auto *cap = new QLabel(decoration.label);
        cap->setObjectName(QStringLiteral("fieldLabel"));
        cap->setStyleSheet(QStringLiteral("color: #616161; font-size: 12px; background: transparent;"));
        inner->addWidget(cap);
    }
    m_edit->setPlaceholderText(decoration.hint);
    m_edit->setFrame(false);
    m_edit->setMinimumHeight(30);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none;"
                                         " font-size: 15px; color: #212121; }"));
    inner->addWidget(m_edit);
    row->addLayout(inner, 1);
    col->addWidget(m_box);
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px; padding-left: 12px;"));
    m_error->setWordWrap(true);
    m_error->hide();
    col->addWidget(m_error);
    // A message is about the text it judged: editing takes it away until the next press.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (!m_error->isHidden()) setError(QString());
    });
    // Has to follow m_error->hide(), since restyle() chooses the border from the label's hidden
    // state.
    restyle();
}

// An error draws a red border even on a field decorated without one; otherwise the decoration
// decides between its own colour and none.
void FormField::restyle() {
    const QString border = m_decoration.border
                               ? QStringLiteral("1px solid %1").arg(!m_error->isHidden()
                                                                        ? QStringLiteral("#D32F2F")
                                                                        : m_decoration.borderColor.name())
                               : (m_error->isHidden() ? QStringLiteral("none")
                                                      : QStringLiteral("1px solid #D32F2F"));
    m_box->setStyleSheet(QStringLiteral("#fieldBox { background: %1; border: %2; border-radius: %3px; }")
                             .arg(m_decoration.fill.name(QColor::HexArgb), border)
                             .arg(m_decoration.radius));
}

QString FormField::text() const { return m_edit->text(); }
void FormField::setText(const QString &t) { m_edit->setText(t); }
void FormField::clear() {
    m_edit->clear();
    // Clearing an edit that is already empty emits no textChanged, so the message of a field left
    // blank has to be removed here.
    setError(QString());
}

void FormField::setObscurable(bool obscured) {
    // The button is made on the first call and reused after that; each click comes back here with
    // the opposite of the current state.
    if (!m_toggle) {
        m_toggle = new QToolButton;
        m_toggle->setObjectName(QStringLiteral("obscureToggle"));
        m_toggle->setAutoRaise(true);
        m_toggle->setCursor(Qt::PointingHandCursor);
        // Clicking the eye leaves the cursor in the text, and Tab passes it by.
        m_toggle->setFocusPolicy(Qt::NoFocus);
        // The cast relies on the constructor having given m_box a QHBoxLayout. Buttons stand in
        // the order they were added, this one among the trailing actions.
        static_cast<QHBoxLayout *>(m_box->layout())->addWidget(m_toggle);
        connect(m_toggle, &QToolButton::clicked, this, [this] { setObscurable(!isObscured()); });
    }
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    // Crossed-out eye while hidden, open eye while visible.
    m_toggle->setIcon(icons::icon(obscured ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                  QColor(0x61, 0x61, 0x61), 22));
    m_toggle->setProperty("glyph", obscured ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
    emit obscuredChanged(obscured);
}

QToolButton *FormField::addTrailingAction(const QString &icon, const QColor &color, const QString &tooltip) {
    auto *b = new QToolButton;
    b->setObjectName(QStringLiteral("trailingAction"));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setIcon(icons::icon(icon, color, 22));
    b->setIconSize(QSize(22, 22));
    b->setProperty("glyph", icon);
    static_cast<QHBoxLayout *>(m_box->layout())->addWidget(b);
    return b;
}

// The edit's echo mode is the only record of the mask, so there is no flag to keep in step.
bool FormField::isObscured() const { return m_edit->echoMode() == QLineEdit::Password; }

// A validator passes the text by answering nothing; an empty string counts as a failure and shows
// no message.
bool FormField::validate() {
    const auto message = m_validator ? m_validator(m_edit->text()) : std::nullopt;
    setError(message.value_or(QString()));
    return !message.has_value();
}

QString FormField::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

void FormField::setError(const QString &message) {
    m_error->setText(message);
    // The label's visibility is set before restyle(), which reads it.
    m_error->setVisible(!message.isEmpty());
    restyle();
}

// The rule must hold a callable, as validate() calls it unchecked. The label may be null: the rule
// then still counts but shows no message.
void Form::addRule(std::function<std::optional<QString>()> rule, QLabel *errorLabel) {
    m_rules.append({std::move(rule), errorLabel});
}

bool Form::validate() {
    bool ok = true;
    // The call stands left of && so that it runs even after an earlier field has failed; the other
    // way round, the first failure would keep later messages from showing.
    for (FormField *f : m_fields) ok = f->validate() && ok;
    for (auto &[rule, label] : m_rules) {
        const auto message = rule();
        if (label) {
            label->setText(message.value_or(QString()));
            label->setVisible(message.has_value());
        }
        ok = ok && !message.has_value();
    }
    return ok;
}
