#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

// What a transient message bar shows; built by the screens' helpers, shown by showSnackBar.
struct SnackBar {
    QString title; // optional heading above the message
    QString message;
    QColor titleColor = Qt::white;
    QColor textColor = Qt::white;
    QColor background = QColor(0x32, 0x32, 0x32);
    // Floating margins from the window's edges (left, top, right, bottom).
    QMargins margins{20, 5, 20, 10};
    int radius = 10;
    int durationMs = 4000; // 0: stays until closed
    bool closeButton = false;
    QColor closeColor = Qt::red;
    bool dismissUpward = false; // swiping up closes it
};

// A message bar floating over the window. A new bar replaces the one shown.
class MessageBar : public QWidget {
    Q_OBJECT
public:
    MessageBar(const SnackBar &params, QWidget *window);
    const SnackBar &params() const { return m_params; }
    QString message() const { return m_params.message; }
    // The bar shown in the window of this widget, or nullptr.
    static MessageBar *current(const QWidget *context);
    void dismiss();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void place();
    SnackBar m_params;
    int m_pressY = -1;
};

MessageBar *showSnackBar(const QWidget *context, const SnackBar &bar);
