#pragma once

#include "platform/widgets/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

// A rounded chip that can be selected.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString &label, QWidget *parent = nullptr);
    void setSelectedColor(const QColor &c) { m_selected = c; update(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    QColor m_selected = palette::blue;
};

// Chips, wrapped over lines, of which at most one is selected.
class ChoiceChipGroup : public QWidget {
    Q_OBJECT
public:
    explicit ChoiceChipGroup(const QStringList &labels, QWidget *parent = nullptr);
    int selected() const { return m_selected; } // -1: none
    void setSelected(int index);
    ChoiceChip *chip(int index) const { return m_chips.value(index); }
    int count() const { return int(m_chips.size()); }
    void setSelectedColor(const QColor &c);
    // A disabled chip is drawn greyed and cannot be chosen.
    void setChipEnabled(int index, bool enabled);

signals:
    void selectionChanged(int index);

private:
    QList<ChoiceChip *> m_chips;
    int m_selected = -1;
};
