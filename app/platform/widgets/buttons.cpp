/*
 * Creates push buttons styled by their own style sheets and gives buttons two keyboard routes: one
 * event filter on the application for Enter, and a shortcut per button for chosen keys. Both
 * routes end in click(), so the button's usual clicked handlers run. The created buttons have no
 * parent until the caller places them.
 */
#include "platform/widgets/buttons.h"

#include "platform/widgets/icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>

namespace buttons {

QPushButton *filled(const QString &text, const QString &icon, const QColor &background,
                    const QColor &foreground) {
    auto *b = new QPushButton(text);
    if (!icon.isEmpty()) b->setIcon(icons::icon(icon, foreground, 20));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(48);
    // Colours are written with their alpha, so translucent ones keep it. The hover shade is the
    // background with its brightness divided by 1.08.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px;"
                                    " font-size: 15px; font-weight: 600; padding: 0 16px; }"
                                    "QPushButton:hover { background: %3; }")
                         .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb),
                              background.darker(108).name(QColor::HexArgb)));
    return b;
}

QPushButton *outlined(const QString &text, const QString &icon, const QColor &color) {
    auto *b = new QPushButton(text);
    if (!icon.isEmpty()) b->setIcon(icons::icon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1;"
                                    " border-radius: 12px; font-size: 15px; font-weight: 600; padding: 0 16px; }")
                         .arg(color.name(QColor::HexArgb)));
    return b;
}

QPushButton *text(const QString &label, const QColor &color) {
    auto *b = new QPushButton(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                    " font-size: 14px; font-weight: 600; padding: 8px; }")
                         .arg(color.name(QColor::HexArgb)));
    return b;
}

} // namespace buttons

namespace {
class EnterPressesButtons : public QObject {
public:
    using QObject::QObject;
    // Sees the events of every object in the application, so it lets through all but a plain Enter
    // on a focused, enabled button.
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
        // Enter on the number pad carries the keypad modifier, which is masked out; Ctrl+Enter or
        // Shift+Enter is left alone.
        if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto *b = qobject_cast<QAbstractButton *>(o);
        // Auto-repeat is excluded so that holding Enter does not click again and again.
        if (!b || !b->hasFocus() || !b->isEnabled() || k->isAutoRepeat()) return false;
        b->click();
        // Consuming the event keeps it from also reaching the dialog's default button.
        return true;
    }
};
} // namespace

// Further calls do nothing. A call made before the application object exists installs nothing and
// leaves a later call free to do so.
void buttons::installEnterPressesButtons() {
    static EnterPressesButtons *filter = nullptr;
    if (filter || !qApp) return;
    filter = new EnterPressesButtons(qApp);
    qApp->installEventFilter(filter);
}

void buttons::bindKeys(QAbstractButton *button, const QKeySequence &keys) {
    auto *shortcut = new QShortcut(keys, button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isVisible() && button->isEnabled()) button->click();
    });
    const QString name = keys.toString(QKeySequence::NativeText);
    // The existing tooltip is preferred to the label: a button labelled "Save" bound to F5 shows
    // "Save (F5)". A second binding adds its keys after the first.
    const QString tip = button->toolTip().isEmpty() ? button->text() : button->toolTip();
    button->setToolTip(tip.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(tip, name));
}
