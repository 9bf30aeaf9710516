#pragma once
// Pieces shared by the till screens: the amounts of a till, the count field and the day
// chip.

#include "models/caisse.h"
#include "platform/widgets/activable_frame.h"

#include <QColor>
#include <QDate>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class FormField;
class QLabel;

namespace caisseui {

// "Caisse ouverte le 16/12/2026 à 08:01" (the time as the server wrote it).
QString ouverteLeText(const QString &iso);
// "Fermée le 16/12/2026 à 18:30".
QString fermeeLeText(const QString &iso);
// "Ouverte" or "Fermée n° 3".
QString statutText(const Caisse &c);
// Red below zero, green at zero, blue above.
QColor ecartColor(qint64 ecart);
// "-500 FCFA" as the screens write it, with its sign.
QString signedFcfa(qint64 centimes);

// A typed amount in centimes: nothing unless it reads as zero or more.
std::optional<qint64> typedCentimes(const QString &typed);
// A field for an amount counted or set aside, required and read as an amount.
FormField *amountField(const QString &label, const QString &icon, const QString &name,
                       const QString &emptyMessage);

// The figures of a till in full form: its number, what was expected, counted and the
// difference, then the totals by means of payment and by service. Never built for a
// clerk's own open till.
QWidget *resume(const Caisse &c);

} // namespace caisseui

// The day of the list: a calendar icon and the day; a click, Enter or Space opens the
// picker.
class CaisseDayChip : public ActivableFrame {
    Q_OBJECT
public:
    explicit CaisseDayChip(QWidget *parent = nullptr);
    void setDay(QDate day);
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_text;
};
