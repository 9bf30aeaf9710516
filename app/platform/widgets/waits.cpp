/*
 * Turns widget events into answers that a coroutine can await. An AnswerPort is first wired to its
 * sources (a dialog finishing, a timer, an object's destruction), then waitForAnswer() suspends
 * until done() and deletes the port. The port must not answer before that wait begins, because a
 * signal is not kept for a late listener. returnFocus() stands apart and places the keyboard
 * afterwards.
 */
#include "platform/widgets/waits.h"

#include <QCoroSignal>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

void AnswerPort::answer(bool hasResult, const QVariant &result) {
    // A dialog that finishes and is then destroyed can reach this twice; the flag lets only its
    // result code through.
    if (m_answered) return;
    m_answered = true;
    emit done(hasResult, result);
}

void AnswerPort::answerNothingWhenGone(QObject *watched) {
    connect(watched, &QObject::destroyed, this, [this] { answer(false); });
}

QCoro::Task<std::optional<QVariant>> waitForAnswer(AnswerPort *port) {
    const auto [has, value] = co_await qCoro(port, &AnswerPort::done);
    port->deleteLater();
    if (!has) co_return std::nullopt;
    co_return value;
}

QCoro::Task<std::optional<int>> openAndWait(QDialog *dialog) {
    auto *port = new AnswerPort;
    QObject::connect(dialog, &QDialog::finished, port, [port](int code) { port->answer(true, code); });
    port->answerNothingWhenGone(dialog);
    // What is behind the dialog dims while it is open, as behind a sheet.
    QPointer<QWidget> scrim;
    if (QWidget *window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr) {
        scrim = new QWidget(window);
        scrim->setObjectName(QStringLiteral("dialogScrim"));
        scrim->setAttribute(Qt::WA_StyledBackground, true);
        scrim->setStyleSheet(QStringLiteral("#dialogScrim { background: rgba(0, 0, 0, 110); }"));
        scrim->setGeometry(window->rect());
        scrim->show();
        scrim->raise();
    }
    dialog->open();
    const std::optional<QVariant> code = co_await waitForAnswer(port);
    // The scrim is a child of the window and may have gone with it; the QPointer is then null and
    // the delete does nothing.
    delete scrim.data();
    if (!code) co_return std::nullopt;
    co_return code->toInt();
}

QCoro::Task<bool> sleepWhileAlive(QObject *owner, std::chrono::milliseconds time) {
    auto *port = new AnswerPort;
    QTimer::singleShot(time, port, [port] { port->answer(true); });
    port->answerNothingWhenGone(owner);
    // The timer's answer carries an empty QVariant, which still counts as a value here, so the
    // result is true.
    co_return (co_await waitForAnswer(port)).has_value();
}

void returnFocus(QWidget *opener, bool answered) {
    if (!opener || !opener->isVisible() || !opener->isEnabled()) return;
    // An answer moves on from a form's field; a row of a list that opened its sheet keeps
    // the keyboard, so the clerk goes on down the list.
    QWidget *field = nullptr;
    for (QWidget *p = opener; p && !field; p = p->parentWidget())
        if (p->inherits("FormField") || p->inherits("PickerField") || p->inherits("DropDownField")) field = p;
    if (answered && field) {
        // The focus chain is a ring: arriving back at the field means no control qualified, and
        // the opener gets the focus.
        for (QWidget *w = field->nextInFocusChain(); w && w != field; w = w->nextInFocusChain()) {
            if (field->isAncestorOf(w) || w->window() != opener->window()) continue;
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    }
    opener->setFocus(Qt::OtherFocusReason);
}
