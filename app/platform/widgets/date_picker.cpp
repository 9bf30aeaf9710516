/*
 * Shows a modal calendar in French and resolves with the date picked, or with nothing. A queued
 * answer is handled first and ends the coroutine before any widget exists. Otherwise the dialog is
 * built, awaited, read and then deleted, in that order.
 */
#include "platform/widgets/date_picker.h"

#include "platform/widgets/waits.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/theme.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<std::optional<QDate>> showFrenchDatePicker(QWidget *context, QDate initial, QDate first,
                                                       QDate last, QString title) {
    // An initial date outside the range moves to its nearest end: 5 April with a range of 1 to 31
    // March starts on 31 March. first must not be after last.
    const QDate start = qBound(first, initial, last);
    modal::record({QStringLiteral("date"), title, start.toString(Qt::ISODate),
                   {QStringLiteral("ANNULER"), QStringLiteral("OK")}});
    if (auto answer = modal::takeAnswer()) {
        if (answer->isNull()) co_return std::nullopt;
        const QDate d = answer->toDate();
        // A queued answer obeys the same range as the calendar; an invalid or outside date counts
        // as no choice.
        if (!d.isValid() || d < first || d > last) co_return std::nullopt;
        co_return d;
    }

    const QLocale fr(QLocale::French, QLocale::France);
    auto *dlg = new QDialog(context->window());
    dlg->setObjectName(QStringLiteral("datePicker"));
    dlg->setLocale(fr);
    dlg->setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto *col = new QVBoxLayout(dlg);
    auto *head = new QLabel(title.isEmpty() ? QStringLiteral("Sélectionner une date") : title);
    head->setStyleSheet(QStringLiteral("font-size: 13px; color: #616161;"));
    col->addWidget(head);
    auto *chosen = new QLabel(fr.toString(start, QStringLiteral("ddd d MMM")));
    chosen->setStyleSheet(QStringLiteral("font-size: 26px; color: #212121;"));
    col->addWidget(chosen);
    auto *cal = new QCalendarWidget;
    cal->setObjectName(QStringLiteral("calendar"));
    cal->setLocale(fr);
    cal->setFirstDayOfWeek(Qt::Monday);
    cal->setMinimumDate(first);
    cal->setMaximumDate(last);
    cal->setSelectedDate(start);
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    col->addWidget(cal);
    // The lambda copies the locale and the pointers, so it does not depend on the coroutine's own
    // variables. It keeps the large heading in step with the selected day.
    QObject::connect(cal, &QCalendarWidget::selectionChanged, chosen, [=] {
        chosen->setText(fr.toString(cal->selectedDate(), QStringLiteral("ddd d MMM")));
    });
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("ANNULER"));
    auto *ok = new QPushButton(QStringLiteral("OK"));
    for (auto *b : {cancel, ok}) {
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; font-weight: 600;"
                                        " padding: 8px 12px; background: transparent; }")
                             .arg(palette::blue.name()));
        row->addWidget(b);
    }
    col->addLayout(row);
    // The two buttons only set the dialog's result code, which is examined after the wait.
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);

    // The dialog belongs to the window and may be destroyed with it during the wait.
    QPointer<QDialog> guard(dlg);
    const std::optional<int> code = co_await openAndWait(dlg);
    std::optional<QDate> result;
    if (guard) {
        // The calendar is a child of the dialog, so it is read only while the dialog lives. An
        // empty code never equals Accepted, so a wait that ends without one gives no date.
        if (code == QDialog::Accepted) result = cal->selectedDate();
        guard->deleteLater();
    }
    co_return result;
}
