#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <optional>

class QWidget;

// A date picker dialog in French, limited to the dates from first to last. Resolves
// with the chosen date or nothing when cancelled. A queued test answer (a QDate, or a
// null QVariant) resolves it at once.
QCoro::Task<std::optional<QDate>> showFrenchDatePicker(QWidget *context, QDate initial, QDate first,
                                                       QDate last, QString title = {});
