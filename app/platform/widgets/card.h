#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

// A white card with rounded corners and a soft shadow, optionally headed by an icon
// and a title.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr);
    Card(const QString &title, const QString &icon, const QColor &iconColor, QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_body; }

private:
    QVBoxLayout *m_body;
};

// A bold title line used between blocks of a page.
QLabel *makeTitleLabel(const QString &text, int pixelSize, int weight, QWidget *parent = nullptr);
