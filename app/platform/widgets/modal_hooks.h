#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Lets tests answer modal windows (dialogs, sheets, date pickers) without a click:
// a queued answer is taken by the next modal, which then resolves at once without
// showing. Every modal records what it would have shown.
namespace modal {

// A null QVariant answers like a dismissal.
void queueAnswer(const QVariant &answer);
void clearAnswers();
std::optional<QVariant> takeAnswer();

struct Shown {
    QString kind; // "dialog", "sheet", "date"
    QString title;
    QString text;
    QStringList buttons;
};
void record(const Shown &s);
const QList<Shown> &shown();
void clearShown();

} // namespace modal
