#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QComboBox;
class QLineEdit;
class QWidget;

// The characters of a scan reach the focused control before its Enter tells it from
// typing (see ScanListener). A screen that takes the scan itself watches its fields with
// this and undoes what the burst changed in them: the text as it was, a drop-down on the
// entry it showed.
class ScanUndo : public QObject {
    Q_OBJECT
public:
    // Keys at most `gapMs` apart belong to one burst, as for the listener.
    explicit ScanUndo(int gapMs, QObject *parent = nullptr);
    void watch(QLineEdit *edit);
    void watch(QComboBox *combo);
    // Puts back the watched fields the burst that just ended changed; false when it
    // changed none.
    bool undo();

signals:
    // A burst begins in a watched field, before its first key lands.
    void burstStarted();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    struct Before {
        QPointer<QWidget> widget;
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
        int index = -1;
    };
    int m_gap;
    QElapsedTimer m_last;
    QList<Before> m_before;
};
