#pragma once
// Where coroutines wait on widgets: for the answer of a screen, sheet or dialog, or for
// a time that ends early when the widget goes.
//
// A port is not owned by what it waits on: a widget destroyed before it answered (its
// window closed) still answers, without a result, and the waiting coroutine resumes
// from a queued call once the destruction is over, instead of staying suspended for good.

#include <QCoroTask>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <optional>

class QDialog;
class QWidget;

class AnswerPort : public QObject {
    Q_OBJECT
public:
    // The first answer counts; later ones are ignored.
    void answer(bool hasResult, const QVariant &result = {});
    // Answers without a result when the object is destroyed first.
    void answerNothingWhenGone(QObject *watched);

signals:
    void done(bool hasResult, QVariant result);

private:
    bool m_answered = false;
};

// Waits for the port's answer, then deletes the port.
QCoro::Task<std::optional<QVariant>> waitForAnswer(AnswerPort *port);

// Opens the dialog (window-modal) and waits until it finishes: its result code, or
// nothing when it is destroyed first.
QCoro::Task<std::optional<int>> openAndWait(QDialog *dialog);

// Waits the given time, or less when owner is destroyed first: answers whether owner
// still exists. A screen's wait must not keep its coroutine suspended once the screen
// is gone.
QCoro::Task<bool> sleepWhileAlive(QObject *owner, std::chrono::milliseconds time);

// Where the keyboard goes back when a sheet or a screen pushed for a result closes:
// with an answer, to the field after the one that opened it (the opener's whole field
// counts as one, its search button or line edit alike); without an answer, or when
// the opener is no field (a list's row), back to the opener.
void returnFocus(QWidget *opener, bool answered);
