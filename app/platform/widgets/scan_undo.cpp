/*
 * Remembers what watched fields held before a fast burst of keys and puts it back on request. The
 * filter sees each key before its field does: the first key of a burst in a field saves the state
 * in m_before, and m_last times the gap to the next key. undo() restores the saved states and
 * forgets them.
 */
#include "platform/widgets/scan_undo.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

ScanUndo::ScanUndo(int gapMs, QObject *parent) : QObject(parent), m_gap(gapMs) {}

void ScanUndo::watch(QLineEdit *edit) { edit->installEventFilter(this); }

void ScanUndo::watch(QComboBox *combo) { combo->installEventFilter(this); }

bool ScanUndo::eventFilter(QObject *o, QEvent *e) {
    if (e->type() != QEvent::KeyPress) return false;
    auto *w = qobject_cast<QWidget *>(o);
    auto *k = static_cast<QKeyEvent *>(e);
    const QString text = k->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Enter has no printable text either, so undo() has to be called before an Enter reaches this
    // filter.
    if (!w || !printable) {
        // No scan goes on after another key.
        m_before.clear();
        m_last.invalidate();
        return false;
    }
    // With a gap of 50 ms, a key after 50 ms continues the burst and one after 51 ms starts a new
    // one.
    if (!m_last.isValid() || m_last.elapsed() > m_gap) {
        m_before.clear();
        emit burstStarted();
    }
    m_last.restart();
    for (const Before &b : std::as_const(m_before))
        if (b.widget == w) return false;
    Before b;
    b.widget = w;
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        b.text = edit->text();
        b.cursor = edit->cursorPosition();
        b.selectionStart = edit->selectionStart();
        b.selectionLength = edit->selectionLength();
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        b.index = combo->currentIndex();
    }
    m_before.append(b);
    return false;
}

bool ScanUndo::undo() {
    // The scan's Enter comes right after its last character; older keys were typing.
    const bool recent = m_last.isValid() && m_last.elapsed() <= 2 * m_gap;
    const QList<Before> before = std::exchange(m_before, {});
    m_last.invalidate();
    if (!recent) return false;
    bool changed = false;
    for (const Before &b : before) {
        if (auto *edit = qobject_cast<QLineEdit *>(b.widget.data())) {
            if (edit->text() == b.text) continue;
            edit->setText(b.text);
            // Has to follow setText, which moves the cursor to the end and drops the selection. A
            // start of -1 means nothing was selected.
            if (b.selectionStart >= 0) edit->setSelection(b.selectionStart, b.selectionLength);
            else edit->setCursorPosition(b.cursor);
            changed = true;
        } else if (auto *combo = qobject_cast<QComboBox *>(b.widget.data())) {
            if (combo->currentIndex() == b.index) continue;
            combo->setCurrentIndex(b.index);
            changed = true;
        }
    }
    return changed;
}
