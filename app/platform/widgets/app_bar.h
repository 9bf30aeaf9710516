#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The top bar of a page: an optional back arrow (pops the screen stack), a title and
// actions at the right end.
class AppBar : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QColor background = Qt::white;
        QColor foreground = QColor(0x21, 0x21, 0x21);
        bool centerTitle = false;
        int height = 56;
    };
    AppBar(const QString &title, bool backArrow, Style style, QWidget *parent = nullptr);
    AppBar(const QString &title, bool backArrow, QWidget *parent = nullptr)
        : AppBar(title, backArrow, Style(), parent) {}
    QToolButton *addAction(const QString &icon, const QColor &color, const QString &tooltip = {});
    QToolButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }

private:
    QHBoxLayout *m_row;
    QToolButton *m_back = nullptr;
    QLabel *m_title;
};
