#pragma once

#include "platform/widgets/theme.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

struct DialogButton {
    QString label;
    QString answer;                  // what the dialog resolves with
    QColor color = palette::blue; // label colour
    bool filled = false;             // a filled button instead of a text button
};

struct DialogParams {
    QString title;
    QString titleIcon; // Material icon name, optional
    QColor titleIconColor = palette::blue;
    QString text;
    bool centered = false; // title and text centred
    QColor background = Qt::white;
    QList<DialogButton> buttons;
};

// Shows a dialog over the window of the context and resolves with the answer of the
// button pressed, or nothing when it is dismissed otherwise (Esc). A queued test
// answer (modal::queueAnswer) resolves it at once.
QCoro::Task<std::optional<QString>> showChoiceDialog(QWidget *context, DialogParams params);
