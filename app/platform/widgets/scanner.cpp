/*
 * Picks scans out of the stream of key presses and finds the part of a screen that wants them. The
 * filter gathers characters in m_burst while the keys follow closely, and a prompt Enter turns
 * them into scanned().
 */
#include "platform/widgets/scanner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

ScanListener::ScanListener(int gapMs, QObject *parent) : QObject(parent), m_gap(gapMs) {}

bool ScanListener::eventFilter(QObject *o, QEvent *e) {
    if (e->type() != QEvent::KeyPress) return false;
    auto *w = qobject_cast<QWidget *>(o);
    if (!w) return false;
    // An unhandled key goes on up the widget chain: it is counted once, where it landed.
    if (e == m_event && m_receiver && w != m_receiver && w->isAncestorOf(m_receiver)) return false;
    // Only compared with the address of a later event, never dereferenced. A new key at the same
    // address still counts when it lands on the same widget.
    m_event = e;
    m_receiver = w;
    auto *k = static_cast<QKeyEvent *>(e);
    const bool late = !m_last.isValid() || m_last.elapsed() > m_gap;
    if (late) m_burst.clear();
    m_last.restart();
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        const QString code = m_burst.trimmed();
        m_burst.clear();
        m_last.invalidate();
        // "AB12" and a prompt Enter make a scan; "AB1" is too short, and its Enter goes on to the
        // control.
        if (late || code.size() < minLength) return false;
        emit scanned(code);
        return true;
    }
    const QString text = k->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable) m_burst += text;
    else m_burst.clear();
    return false;
}

// The screen itself is taken without a visibility check; among its children the first visible
// target wins.
ScanTarget *visibleScanTarget(QWidget *screen) {
    if (!screen) return nullptr;
    if (auto *t = dynamic_cast<ScanTarget *>(screen)) return t;
    const auto children = screen->findChildren<QWidget *>();
    for (QWidget *w : children)
        if (auto *t = dynamic_cast<ScanTarget *>(w); t && w->isVisible()) return t;
    return nullptr;
}
