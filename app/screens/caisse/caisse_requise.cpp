/*
 * Asks a clerk for the float and opens a till with it, as coroutines the calling form can await.
 * ouvrirCaisseRequise() first awaits askFondDeCaisse(), which shows the dialog or consumes a
 * queued answer, then sends the amount to the service. fondCentimes() converts the text for the
 * validator, the dialog result and the queued answer alike, so the three agree on what counts as
 * an amount. Widgets may disappear during a wait, so guarded pointers are checked again after each
 * one.
 */
#include "screens/caisse/caisse_requise.h"

#include "platform/formats.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/waits.h"
#include "screens/constants.h"
#include "services/caisse_service.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// Rounding to the nearest centime matters because a double is rarely exact: 0.29 * 100 comes out
// just under 29, and a plain cast would give 28.
std::optional<qint64> fondCentimes(const QString &typed) {
    const std::optional<double> v = formats::readAmount(typed);
    // isfinite() is needed for NaN, for which both comparisons are false. The upper bound keeps
    // the product below 1e15, which a double still holds to the unit and which fits easily in a
    // qint64.
    if (!v || !std::isfinite(*v) || *v < 0 || *v >= 1e13) return std::nullopt;
    return std::llround(*v * 100);
}

// context must not be null, as its window becomes the dialog's parent. The message is taken by
// value so that it lives in the coroutine for as long as the dialog is open.
QCoro::Task<std::optional<qint64>> askFondDeCaisse(QWidget *context, QString message) {
    const QString title = QStringLiteral("Aucune caisse ouverte");
    const QStringList labels{QStringLiteral("Annuler"), QStringLiteral("Ouvrir la caisse")};
    // Recorded before looking for a queued answer, so the request is logged whether or not a real
    // dialog follows.
    modal::record({QStringLiteral("dialog"), title, message, labels});
    // A queued text skips the field's validator but goes through the same conversion, so an
    // unreadable one ends like a cancel, with no value.
    if (auto answer = modal::takeAnswer()) {
        if (answer->isNull()) co_return std::nullopt;
        co_return fondCentimes(answer->toString());
    }

    auto *dlg = new QDialog(context->window());
    dlg->setObjectName(QStringLiteral("caisseRequiseDialog"));
    dlg->setWindowTitle(title);
    dlg->setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    dlg->setMinimumWidth(320);
    dlg->setMaximumWidth(440);
    auto *col = new QVBoxLayout(dlg);
    col->setContentsMargins(24, 20, 16, 12);
    col->setSpacing(14);
    auto *head = new QHBoxLayout;
    head->addWidget(icons::label(QStringLiteral("point_of_sale"), 24, palette::orange));
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 600; color: #212121;"));
    head->addWidget(titleLabel, 1);
    col->addLayout(head);
    auto *text = new QLabel(message);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 14px; color: #424242;"));
    col->addWidget(text);
    FieldDecoration d = inputDecorationMethod(QStringLiteral("Fond de caisse (FCFA)"));
    d.prefixIcon = QStringLiteral("payments");
    auto *fond = new FormField(d);
    fond->setObjectName(QStringLiteral("fondField"));
    fond->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    fond->edit()->setMaxLength(20);
    // Blank is refused with a hint to type 0, so an empty drawer is stated on purpose and not by
    // omission.
    fond->setValidator([](const QString &t) -> std::optional<QString> {
        if (t.trimmed().isEmpty()) return QStringLiteral("Fond de caisse requis (0 si vide)");
        if (!fondCentimes(t)) return QStringLiteral("Montant invalide");
        return std::nullopt;
    });
    col->addWidget(fond);
    auto *row = new QHBoxLayout;
    row->addStretch();
    QPushButton *cancel = buttons::text(QStringLiteral("Annuler"), palette::grey600);
    cancel->setObjectName(QStringLiteral("dialogButton_annuler"));
    QPushButton *open = buttons::filled(QStringLiteral("Ouvrir la caisse"),
                                        QStringLiteral("lock_open"), palette::orange);
    open->setObjectName(QStringLiteral("dialogButton_ouvrir"));
    row->addWidget(cancel);
    row->addWidget(open);
    col->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    // The dialog closes as accepted only once the field validates; otherwise it stays open with
    // the typed text in place.
    QObject::connect(open, &QPushButton::clicked, dlg, [dlg, fond] {
        if (fond->validate()) dlg->accept();
    });
    // Enter goes through the button's click, so it meets the same validation as the mouse.
    QObject::connect(fond->edit(), &QLineEdit::returnPressed, open, &QPushButton::click);
    fond->edit()->setFocus();

    // The dialog is a child of the window and is destroyed with it, possibly during the wait; the
    // guard then turns null and the result stays empty.
    QPointer<QDialog> guard(dlg);
    const std::optional<int> code = co_await openAndWait(dlg);
    std::optional<qint64> out;
    if (guard) {
        // The text must be read before the dialog is released, because the field belongs to it.
        // Any other code, such as the one from reject(), leaves out empty.
        if (code == QDialog::Accepted) out = fondCentimes(fond->text());
        guard->deleteLater();
    }
    co_return out;
}

// False covers three outcomes: no float given, a screen no longer mounted, or a refused opening.
// Only the refusal shows a message, so the caller need not add one.
QCoro::Task<bool> ouvrirCaisseRequise(QWidget *context, QString message, QColor textColor,
                                      QColor background) {
    QPointer<QWidget> self(context);
    const std::optional<qint64> fond = co_await askFondDeCaisse(context, std::move(message));
    if (!fond || !ScreenStack::isMounted(self)) co_return false;
    const ApiResponse r = co_await ouvrirCaisse(*fond);
    // Checked before the response is handled, because the snack bar is attached to context, which
    // may have gone during the request.
    if (!ScreenStack::isMounted(self)) co_return false;
    if (!r.ok()) {
        showSimpleSnackBar(context, r.error.value_or(QString()), textColor, background);
        co_return false;
    }
    co_return true;
}
