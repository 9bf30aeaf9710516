#pragma once
// Parcels ticked off a list one scanned reference at a time (a link sheet while the car
// is loaded, a trip's parcels as they come off it). No widgets.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace checkoff {

class CheckOff {
public:
    enum class Result { Checked, Already, NotListed };

    // The references to tick, in order; nothing ticked.
    void reset(const QStringList &references);
    // The same list read again: the references still on it keep their ticks.
    void update(const QStringList &references);
    // Ticks the listed reference that matches the code, whatever its case.
    Result check(const QString &code);
    // Position of the reference the code names, -1 when not listed.
    int indexOf(const QString &code) const;

    const QStringList &references() const { return m_refs; }
    bool isChecked(int i) const { return i >= 0 && i < m_checked.size() && m_checked[i]; }
    int checkedCount() const { return m_count; }
    int total() const { return int(m_refs.size()); }
    bool complete() const { return total() > 0 && m_count == total(); }
    QStringList missing() const;
    // "Contrôlés : n / N"
    QString progressText() const;

private:
    QStringList m_refs;
    QList<bool> m_checked;
    QHash<QString, int> m_index; // lower-cased reference -> first position
    int m_count = 0;
};

} // namespace checkoff
