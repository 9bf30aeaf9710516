/*
 * Asks a question in a dialog and turns the button pressed into its answer string. A call is first
 * recorded with the modal hooks, and a queued answer ends it before any widget is made. Otherwise
 * the dialog is laid out as title row, text and button row, and the coroutine waits until it
 * closes. The buttons and the code after the wait share one numbering, the position in
 * params.buttons plus one.
 */
#include "platform/widgets/dialogs.h"

#include "platform/widgets/waits.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/modal_hooks.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Taking params by value keeps the buttons alive in the coroutine across the wait; context is used
// only before it.
QCoro::Task<std::optional<QString>> showChoiceDialog(QWidget *context, DialogParams params) {
    QStringList labels;
    for (const auto &b : params.buttons) labels << b.label;
    modal::record({QStringLiteral("dialog"), params.title, params.text, labels});
    if (auto answer = modal::takeAnswer()) {
        // A null queued answer plays the part of a dismissal.
        if (answer->isNull()) co_return std::nullopt;
        co_return answer->toString();
    }

    auto *dlg = new QDialog(context->window());
    dlg->setObjectName(QStringLiteral("choiceDialog"));
    dlg->setWindowTitle(params.title);
    dlg->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(params.background.name()));
    dlg->setMinimumWidth(320);
    dlg->setMaximumWidth(440);
    auto *col = new QVBoxLayout(dlg);
    col->setContentsMargins(24, 20, 16, 12);
    col->setSpacing(14);
    auto *head = new QHBoxLayout;
    if (params.centered) head->addStretch();
    if (!params.titleIcon.isEmpty()) head->addWidget(icons::label(params.titleIcon, 24, params.titleIconColor));
    auto *title = new QLabel(params.title);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 600; color: #212121;"));
    head->addWidget(title);
    head->addStretch();
    col->addLayout(head);
    auto *text = new QLabel(params.text);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    text->setAlignment(params.centered ? Qt::AlignCenter : Qt::AlignLeft);
    text->setStyleSheet(QStringLiteral("font-size: 14px; color: #424242;"));
    col->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (int i = 0; i < params.buttons.size(); ++i) {
        const DialogButton &b = params.buttons[i];
        auto *btn = new QPushButton(b.label);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setObjectName(QStringLiteral("dialogButton_") + b.answer);
        if (b.filled)
            btn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                              " border-radius: 8px; padding: 8px 16px; font-weight: 600; }")
                                   .arg(b.color.name()));
        else
            btn->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                              " padding: 8px 12px; font-weight: 600; }")
                                   .arg(b.color.name()));
        // Counting from 1 keeps the first button apart from QDialog::Rejected, which is 0 and is
        // what Esc gives. The third button has i = 2, closes with 3 and is read back as
        // buttons[2].
        QObject::connect(btn, &QPushButton::clicked, dlg, [dlg, i] { dlg->done(i + 1); });
        row->addWidget(btn);
    }
    col->addLayout(row);

    // The window owns dlg and may destroy it during the wait; the guard is then null and
    // deleteLater() is skipped.
    QPointer<QDialog> guard(dlg);
    const std::optional<int> code = co_await openAndWait(dlg);
    if (guard) guard->deleteLater();
    if (code && *code >= 1 && *code <= params.buttons.size()) co_return params.buttons[*code - 1].answer;
    co_return std::nullopt;
}
