#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

// The look of a text field.
struct FieldDecoration {
    QString label;      // caption inside the box, above the text
    QString hint;       // placeholder
    QString prefixIcon; // Material icon name, optional
    QColor fill = Qt::white;
    int radius = 10;
    bool border = true;
    QColor borderColor = QColor(0xBD, 0xBD, 0xBD);
};

// Answers the message to show under the field, or nothing when the text passes.
using Validator = std::function<std::optional<QString>(const QString &)>;

// A text field whose validator runs only when its form is submitted.
class FormField : public QWidget {
    Q_OBJECT
public:
    explicit FormField(const FieldDecoration &decoration, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &t);
    void clear();

    void setValidator(Validator v) { m_validator = std::move(v); }
    // Masks the text, with an eye button at the end toggling the mask.
    void setObscurable(bool obscured = true);
    bool isObscured() const;
    QToolButton *toggleButton() const { return m_toggle; }
    // A button at the end of the box (the search of a telephone field); Tab reaches it
    // after the text.
    QToolButton *addTrailingAction(const QString &icon, const QColor &color, const QString &tooltip);

    // Runs the validator and shows or hides its message; true when the text passes.
    bool validate();
    QString errorText() const;
    QLabel *errorLabel() const { return m_error; }

signals:
    void obscuredChanged(bool obscured);

private:
    void setError(const QString &message);
    void restyle();
    QWidget *m_box;
    QLineEdit *m_edit;
    QLabel *m_error;
    QToolButton *m_toggle = nullptr;
    Validator m_validator;
    FieldDecoration m_decoration;
};

// The fields and extra rules of one form, validated together on submit.
class Form : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void addField(FormField *f) { m_fields.append(f); }
    // A rule for a widget that is not a text field; the message goes into the label.
    void addRule(std::function<std::optional<QString>()> rule, QLabel *errorLabel);
    // Runs every validator (all of them, so every message shows); true when all pass.
    bool validate();

private:
    QList<FormField *> m_fields;
    QList<QPair<std::function<std::optional<QString>()>, QLabel *>> m_rules;
};
