#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>

// A barcode scanner types like a keyboard: characters a few milliseconds apart, then
// Enter. Watching the whole application, this tells such a burst from a clerk's typing
// (whose keys come far slower) and hands the code on; the Enter that ends a scan is
// kept from the focused control, the characters reach it as typed.
class ScanListener : public QObject {
    Q_OBJECT
public:
    // Keys at most `gapMs` apart belong to one burst; a burst of at least `minLength`
    // characters ended by Enter is a scan.
    explicit ScanListener(int gapMs, QObject *parent = nullptr);
    static constexpr int minLength = 4;
    int gap() const { return m_gap; }

signals:
    void scanned(const QString &code);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    int m_gap;
    QString m_burst;
    QElapsedTimer m_last;
    const QEvent *m_event = nullptr; // the key press seen last, and where
    QPointer<QWidget> m_receiver;
};

// A screen that uses scans itself (checking parcels off a trip, boarding passengers)
// instead of opening the record they name.
class ScanTarget {
public:
    virtual ~ScanTarget() = default;
    // True when the screen took the code; false lets it open its record as anywhere else.
    virtual bool takeScan(const QString &code) = 0;
};

// The scan target shown in `screen` (the screen itself or a visible page of it), if any.
ScanTarget *visibleScanTarget(QWidget *screen);
