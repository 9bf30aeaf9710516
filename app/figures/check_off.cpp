/*
 * Keeps a list of references with a tick for each, and finds a scanned code through a hash keyed
 * on the lower-cased reference. update goes through reset, which clears the ticks and the count,
 * and then puts back those whose reference is still listed.
 */
#include "figures/check_off.h"

namespace checkoff {

void CheckOff::reset(const QStringList &references) {
    m_refs = references;
    m_checked = QList<bool>(references.size(), false);
    m_index.clear();
    for (int i = 0; i < m_refs.size(); ++i)
        if (const QString key = m_refs[i].toLower(); !m_index.contains(key)) m_index.insert(key, i);
    m_count = 0;
}

void CheckOff::update(const QStringList &references) {
    // The ticked references are copied out by name first, since reset clears the ticks and
    // positions may differ in the new list.
    QStringList kept;
    for (int i = 0; i < m_refs.size(); ++i)
        if (m_checked[i]) kept << m_refs[i];
    reset(references);
    for (const QString &r : kept)
        if (const int i = indexOf(r); i >= 0 && !m_checked[i]) {
            m_checked[i] = true;
            ++m_count;
        }
}

int CheckOff::indexOf(const QString &code) const { return m_index.value(code.trimmed().toLower(), -1); }

CheckOff::Result CheckOff::check(const QString &code) {
    const int i = indexOf(code);
    if (i < 0) return Result::NotListed;
    if (m_checked[i]) return Result::Already;
    m_checked[i] = true;
    ++m_count;
    return Result::Checked;
}

QStringList CheckOff::missing() const {
    QStringList out;
    for (int i = 0; i < m_refs.size(); ++i)
        if (!m_checked[i]) out << m_refs[i];
    return out;
}

QString CheckOff::progressText() const { return QStringLiteral("Contrôlés : %1 / %2").arg(m_count).arg(total()); }

} // namespace checkoff
