/*
 * Keeps a first-in, first-out queue of answers and a log of modals, shared by the whole process
 * and built on first use.
 */
#include "platform/widgets/modal_hooks.h"

#include <QQueue>

namespace modal {
namespace {
QQueue<QVariant> &answers() {
    static QQueue<QVariant> q;
    return q;
}
QList<Shown> &log() {
    static QList<Shown> l;
    return l;
}
} // namespace

void queueAnswer(const QVariant &answer) { answers().enqueue(answer); }
void clearAnswers() { answers().clear(); }
std::optional<QVariant> takeAnswer() {
    // An empty optional means nothing was queued; a queued null QVariant is still an answer.
    if (answers().isEmpty()) return std::nullopt;
    return answers().dequeue();
}
void record(const Shown &s) { log().append(s); }
const QList<Shown> &shown() { return log(); }
void clearShown() { log().clear(); }

} // namespace modal
