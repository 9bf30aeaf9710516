#pragma once

#include "platform/widgets/form.h"
#include "platform/widgets/theme.h"

#include <QFrame>
#include <QLayout>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

// A read-only field showing a chosen value; a click, Enter or Space opens its picker
// (calendar, clock, seat, chevron: the trailing icon says which).
class PickerField : public QFrame {
    Q_OBJECT
public:
    PickerField(const QString &label, const QString &trailingIcon, QWidget *parent = nullptr);

    void setPlaceholder(const QString &text);
    void setValue(const QString &text); // empty: the placeholder shows
    QString value() const { return m_value; }
    QLabel *errorLabel() const { return m_error; }
    void setError(const QString &message);
    QString errorText() const;

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void restyle();
    QWidget *m_box;
    QLabel *m_text;
    QLabel *m_error;
    QString m_value;
    QString m_placeholder;
};

// A drop-down with a caption, a validator run on submit and an error line.
class DropDownField : public QWidget {
    Q_OBJECT
public:
    DropDownField(const QString &label, const QStringList &items, QWidget *parent = nullptr);

    QComboBox *combo() const { return m_combo; }
    // The chosen item, or empty while nothing is chosen.
    QString currentText() const;
    void setCurrentText(const QString &text);
    void setValidator(Validator v) { m_validator = std::move(v); }
    bool validate();
    QString errorText() const;

signals:
    void currentTextChanged(const QString &text);

private:
    QComboBox *m_combo;
    QLabel *m_error;
    Validator m_validator;
};

// A titled entry that shows its body when expanded; the header toggles on click, Enter
// or Space.
class ExpandableEntry : public QFrame {
    Q_OBJECT
public:
    ExpandableEntry(QWidget *header, QWidget *parent = nullptr);

    QVBoxLayout *body() const { return m_bodyLayout; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QWidget *headerButton() const { return m_header; }

signals:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QWidget *m_header;
    QLabel *m_chevron;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    bool m_expanded = false;
};

// Lays its items left to right and wraps them over lines.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
    int m_h;
    int m_v;
};
