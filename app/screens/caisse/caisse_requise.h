#pragma once
// A payment refused for want of an open till: the clerk opens his till from the form
// that was refused, and the form is sent again.

#include <QColor>
#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// The float typed by a clerk, in centimes: nothing when it does not read as an amount
// of zero or more.
std::optional<qint64> fondCentimes(const QString &typed);

// "Aucune caisse ouverte": the server's message, a field "Fond de caisse (FCFA)" and the
// buttons "Ouvrir la caisse" and "Annuler". Resolves with the float, or nothing for
// "Annuler" or Esc. A queued test answer (modal::queueAnswer) gives the typed float as
// text; a null one cancels.
QCoro::Task<std::optional<qint64>> askFondDeCaisse(QWidget *context, QString message);

// The dialog, then the opening of the till: true once the till is open. A refused
// opening shows its message in textColor on background.
QCoro::Task<bool> ouvrirCaisseRequise(QWidget *context, QString message, QColor textColor,
                                      QColor background);
