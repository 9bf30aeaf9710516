// The widget kit: screen stack, message bars, dialogs, sheets, forms, chips,
// navigation bar, pull to refresh and the date picker.
#include "ui_support.h"

#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/nav_bar.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/waits.h"
#include "screens/constants.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCoroTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace uitest;

namespace {
// Counts the run before it first suspends, so the count has already gone up when the call returns,
// then stays under way for 100 ms. It takes a pointer, which is copied into the coroutine. The
// integer it points to must outlive the wait.
QCoro::Task<void> countRunThenWait(int *runs) {
    ++*runs;
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
}
} // namespace


// Each test builds its own window, so none depends on the order of the slots. A slot whose name
// ends in _data supplies the rows for the slot of the same name.
class TestWidgetKit : public QObject {
    Q_OBJECT
private slots:
    void screenStack();
    void backKeysPop_data();
    void backKeysPop();
    void messageBarPlacement_data();
    void messageBarPlacement();
    void messageBarReplacedAndTimed();
    void dialogAnswers_data();
    void dialogAnswers();
    void bottomSheet();
    void waitsEndWithTheirWidget();
    void formValidatesOnSubmitOnly();
    void choiceChips();
    void navigationBar();
    void pullToRefresh();
    void datePicker_data();
    void datePicker();
};

void TestWidgetKit::screenStack() {
    Env env;
    ScreenStack &s = env.stack();
    // QPointers turn null when their widget is deleted, which lets the test tell a screen that has
    // left the stack from one that is really gone.
    QPointer<QWidget> a = new QWidget, b = new QWidget, c = new QWidget;
    auto *inner = new QLabel(QStringLiteral("x"), c);
    s.push(a);
    s.push(b);
    QCOMPARE(s.depth(), 2);
    QCOMPARE(s.top(), b.data());
    QVERIFY(ScreenStack::isMounted(b));
    QVERIFY(s.pop());
    QVERIFY(!ScreenStack::isMounted(b)); // at once, before it is deleted
    // The stack owns its screens: a popped one is deleted, but later, from the event loop. Code
    // holding a pointer to it must therefore ask isMounted and not rely on the pointer.
    QTRY_VERIFY(!b);
    QVERIFY(!s.pop()); // the root stays
    QCOMPARE(s.top(), a.data());
    s.push(c);
    // A widget deep inside a screen finds its stack and counts as mounted along with that screen.
    QCOMPARE(ScreenStack::of(inner), &s);
    QVERIFY(ScreenStack::isMounted(inner));
    QPointer<QWidget> d = new QWidget;
    // Unlike pop, this removes the root as well: both old screens unmount at once and are deleted
    // afterwards, and the new one becomes a root that cannot be popped.
    s.replaceAll(d);
    QCOMPARE(s.depth(), 1);
    QCOMPARE(s.screens(), QList<QWidget *>{d.data()});
    QVERIFY(!ScreenStack::isMounted(a));
    QTRY_VERIFY(!a && !c);
    QVERIFY(!s.pop());
    QWidget loose;
    // A widget that was not put on a stack is not mounted, even though it is alive.
    QVERIFY(!ScreenStack::isMounted(&loose));
}

void TestWidgetKit::backKeysPop_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    // Both shortcuts go through the same test, so each must pop a screen, give the focus back and
    // stop at the root.
    QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier);
}

void TestWidgetKit::backKeysPop() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Env env;
    // Keyboard focus is given only in an active window, and the focus checks below depend on it.
    env.window().activateWindow();
    auto *root = new QWidget;
    auto *column = new QVBoxLayout(root);
    column->addWidget(new QLineEdit); // first in the Tab order, not where the clerk was
    auto *search = new QLineEdit;
    column->addWidget(search);
    auto *top = new QLineEdit;
    env.stack().push(root);
    // The focus is placed before the second screen is pushed, because this is the place the stack
    // has to come back to.
    search->setFocus();
    env.stack().push(top);
    top->setFocus();
    QTest::keyClick(top, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(env.stack().top(), root);
    // Back where it was before the screen opened, so the keys keep working.
    QCOMPARE(QApplication::focusWidget(), search);
    QTest::keyClick(search, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(env.stack().top(), root); // never past the root
}

// The reminder's margin follows the window: in both rows it is the height less 230, as 800 - 230 =
// 570 and 640 - 230 = 410. The simple bar keeps 10.
void TestWidgetKit::messageBarPlacement_data() {
    QTest::addColumn<int>("windowHeight");
    QTest::addColumn<bool>("reminder");
    QTest::addColumn<int>("bottomMargin");
    QTest::newRow("simple bar") << 800 << false << 10;
    QTest::newRow("reminder, 800 high") << 800 << true << 570;
    QTest::newRow("reminder, 640 high") << 640 << true << 410;
}

void TestWidgetKit::messageBarPlacement() {
    QFETCH(int, windowHeight);
    QFETCH(bool, reminder);
    QFETCH(int, bottomMargin);
    Env env;
    env.window().resize(460, windowHeight);
    // Lets the resize be handled before the parameters are made, since the reminder's margin
    // depends on the height.
    QCoreApplication::processEvents();
    const SnackBar params = reminder ? snackBarMethod(&env.stack())
                                   : simpleSnackBarMethod(QStringLiteral("Enregistré"), Qt::green, Qt::black);
    QCOMPARE(params.margins.bottom(), bottomMargin);
    QCOMPARE(params.radius, 10);
    if (reminder) {
        QCOMPARE(params.title, QStringLiteral("Info !"));
        QCOMPARE(params.message, QStringLiteral("Veillez selectionner le bus et l'heure de voyage"));
        QCOMPARE(params.margins, QMargins(10, 0, 10, bottomMargin));
        QVERIFY(params.closeButton);
    } else {
        QCOMPARE(params.margins, QMargins(20, 5, 20, 10));
        QCOMPARE(params.textColor, QColor(Qt::green));
        QCOMPARE(params.background, QColor(Qt::black));
    }
    MessageBar *b = showSnackBar(&env.stack(), params);
    const QRect g = b->geometry();
    QCOMPARE(g.left(), params.margins.left());
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra 1.
    // With a width of 460 and a margin of 20, right() is 439 and 460 - 439 - 1 = 20. The bottom
    // edge is worked out the same way.
    QCOMPARE(env.window().width() - g.right() - 1, params.margins.right());
    QCOMPARE(env.window().height() - g.bottom() - 1, bottomMargin);
    // The large bottom margin lifts the reminder into the upper half: at 800 high its last pixel
    // is 800 - 570 - 1 = 229, well under 400.
    if (reminder) QVERIFY(g.bottom() < env.window().height() / 2);
    auto *text = b->findChild<QLabel *>(QStringLiteral("messageBarText"));
    QCOMPARE(text->text(), params.message);
}

void TestWidgetKit::messageBarReplacedAndTimed() {
    Env env;
    SnackBar first = simpleSnackBarMethod(QStringLiteral("un"), Qt::white, Qt::black);
    SnackBar second = simpleSnackBarMethod(QStringLiteral("deux"), Qt::white, Qt::black);
    // Only the second bar is shortened, so the test need not wait out the usual duration.
    second.durationMs = 150;
    showSnackBar(&env.stack(), first);
    QPointer<MessageBar> b = showSnackBar(&env.stack(), second);
    // One bar at a time: the second takes the place of the first and does not queue behind it.
    QCOMPARE(bar(env.window()), b.data());
    QCOMPARE(bar(env.window())->message(), QStringLiteral("deux"));
    QTRY_VERIFY(!b);
    // When the second has timed out nothing comes back, so the first was dropped and not just
    // covered.
    QVERIFY(!bar(env.window()));
    // The reminder closes with its button.
    QPointer<MessageBar> r = showSnackBar(&env.stack(), snackBarMethod(&env.stack()));
    click(r->findChild<QAbstractButton *>(QStringLiteral("messageBarClose")));
    // The bar stops being found as soon as the button is clicked, while the widget itself is
    // deleted a little later.
    QVERIFY(!bar(env.window()));
    QTRY_VERIFY(!r);
}

void TestWidgetKit::dialogAnswers_data() {
    QTest::addColumn<QString>("button"); // clicked, or empty for Esc
    QTest::addColumn<QString>("answer");
    QTest::newRow("oui") << "dialogButton_oui" << "oui";
    QTest::newRow("non") << "dialogButton_non" << "non";
    // An empty button name stands for Esc, and an empty answer for no answer at all.
    QTest::newRow("Esc gives nothing") << "" << "";
}

void TestWidgetKit::dialogAnswers() {
    QFETCH(QString, button);
    QFETCH(QString, answer);
    Env env;
    DialogParams params;
    params.title = QStringLiteral("Confirmer");
    params.text = QStringLiteral("Continuer ?");
    params.buttons = {{QStringLiteral("Non"), QStringLiteral("non")}, {QStringLiteral("Oui"), QStringLiteral("oui")}};
    // The real dialog, answered by a click.
    auto out = start(showChoiceDialog(&env.stack(), params));
    // Looked up without waiting: the dialog must exist by the time the call has reached its first
    // suspension. Only its visibility is waited for.
    QDialog *dlg = env.window().findChild<QDialog *>(QStringLiteral("choiceDialog"));
    QVERIFY(dlg);
    QTRY_VERIFY(dlg->isVisible());
    QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), params.title);
    QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("dialogText"))->text(), params.text);
    // QDialog turns Esc into reject(), so this takes the same way out without needing the focus.
    if (button.isEmpty()) dlg->reject();
    else click(dlg->findChild<QPushButton *>(button));
    QTRY_VERIFY(out->done);
    // A dismissed dialog holds no value, which is read here as the empty string so that all rows
    // share one comparison.
    QCOMPARE(out->value.value_or(QString()), answer);
    // The same answer through the test hook, without any window.
    modal::queueAnswer(answer.isEmpty() ? QVariant() : QVariant(answer));
    auto hooked = start(showChoiceDialog(&env.stack(), params));
    // Checked without a wait, because a queued answer must finish the call before it returns. The
    // invalid QVariant of the last row stands for a dismissal.
    QVERIFY(hooked->done);
    QCOMPARE(hooked->value.value_or(QString()), answer);
    // The hook also records what would have been shown, with the button labels in the order they
    // were given.
    QCOMPARE(modal::shown().last().buttons, (QStringList{"Non", "Oui"}));
}

// A sheet, dialog or timed wait whose widget goes without answering (its window closed)
// ends the coroutine waiting on it, without a result, instead of leaving it suspended.
void TestWidgetKit::waitsEndWithTheirWidget() {
    // Held by a unique_ptr so that the window can be destroyed in the middle of the test, while
    // three waits are pending on it.
    auto window = std::make_unique<QWidget>();
    window->resize(400, 600);
    window->show();
    auto sheet = start(showBottomSheet(window.get(), new QLabel(QStringLiteral("x")), {}));
    QTRY_VERIFY(BottomSheet::top(window.get()));
    auto *dialog = new QDialog(window.get());
    auto dialogCode = start(openAndWait(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // What is behind it dims while it is open.
    auto *scrim = window->findChild<QWidget *>(QStringLiteral("dialogScrim"));
    QVERIFY(scrim && scrim->isVisible());
    QCOMPARE(scrim->geometry(), window->rect());
    // An hour is far beyond the test's length, so only the end of the window can finish this wait.
    auto slept = start(sleepWhileAlive(window.get(), std::chrono::hours(1)));
    // All three must still be pending here, otherwise their ending below would prove nothing.
    QVERIFY(!sheet->done && !dialogCode->done && !slept->done);
    window.reset();
    QTRY_VERIFY(sheet->done && dialogCode->done && slept->done);
    // The empty results let the waiting code tell that its widget has gone, and stop before it
    // touches it.
    QVERIFY(!sheet->value);
    QVERIFY(!dialogCode->value);
    QVERIFY(!slept->value);

    // Answered, they carry the answer.
    QObject owner;
    // The owner can be any QObject, not only a widget. Here it outlives the wait, so the result
    // says that the sleep ran its full length.
    auto shortSleep = start(sleepWhileAlive(&owner, std::chrono::milliseconds(1)));
    QTRY_VERIFY(shortSleep->done);
    QVERIFY(shortSleep->value);
    QWidget host;
    host.show();
    auto *finished = new QDialog(&host);
    auto code = start(openAndWait(finished));
    QVERIFY(host.findChild<QWidget *>(QStringLiteral("dialogScrim")));
    // The dialog's own result code comes back as the value of the wait, and the scrim must have
    // gone with it.
    finished->done(7);
    QTRY_VERIFY(code->done);
    QCOMPARE(code->value, std::optional<int>(7));
    QVERIFY(!host.findChild<QWidget *>(QStringLiteral("dialogScrim")));
}

void TestWidgetKit::bottomSheet() {
    Env env;
    // A result given from inside the content.
    auto *content = new QPushButton(QStringLiteral("Choisir"));
    // The content needs no pointer to its sheet: finish() is given a widget inside it and ends the
    // sheet with that value.
    QObject::connect(content, &QPushButton::clicked, content, [content] { BottomSheet::finish(content, 42); });
    auto out = start(showBottomSheet(&env.stack(), content, SheetOptions{100, {0.5}, true, QStringLiteral("s")}));
    BottomSheet *sheet = BottomSheet::top(&env.window());
    QVERIFY(sheet);
    // The sheet rises with an animation, so its height is polled until it settles.
    QTRY_COMPARE(content->parentWidget()->height(), 400); // half the window, after rising
    click(content);
    QTRY_VERIFY(out->done);
    QCOMPARE(out->value.value_or(QVariant()).toInt(), 42);
    QVERIFY(!BottomSheet::top(&env.window()));
    // Clicking the scrim dismisses without a result; Esc does too.
    for (int way = 0; way < 2; ++way) {
        // The first pass clicks near the top left corner, above the short sheet, and the second
        // presses Esc. Both must end the wait without a value, unlike a choice made in the
        // content.
        auto o = start(showBottomSheet(&env.stack(), new QLabel(QStringLiteral("x"))));
        BottomSheet *s = BottomSheet::top(&env.window());
        QVERIFY(s);
        if (way == 0) QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 10));
        else QTest::keyClick(s, Qt::Key_Escape);
        QTRY_VERIFY(o->done);
        QVERIFY(!o->value.has_value());
    }
    // The sheet never rises above its top margin.
    auto *tall = new QWidget;
    // Taller than the window, so that only the top margin of 150 limits the sheet.
    tall->setMinimumHeight(2000);
    auto o = start(showBottomSheet(&env.stack(), tall, SheetOptions{150, {}, true, {}}));
    QTRY_COMPARE(tall->parentWidget()->y(), 150);
    // Closing all the sheets must also end the waits behind them, or the coroutine would stay
    // suspended.
    BottomSheet::closeAll(&env.window());
    QTRY_VERIFY(o->done);
    // Hooked answer: the content is not shown and the value comes back.
    modal::queueAnswer(7);
    // The call takes ownership of the content even when a queued answer means it is not shown, so
    // it has to delete it. The QPointer turning null proves this.
    QPointer<QLabel> hidden = new QLabel;
    auto h = start(showBottomSheet(&env.stack(), hidden));
    QVERIFY(h->done);
    QCOMPARE(h->value.value_or(QVariant()).toInt(), 7);
    QVERIFY(!hidden);
}

void TestWidgetKit::formValidatesOnSubmitOnly() {
    Env env;
    auto *page = new QWidget;
    Form form(page);
    auto *name = new FormField(inputDecorationMethod(QStringLiteral("Nom")), page);
    // A validator returns the message to show, or nullopt when the value is accepted.
    name->setValidator([](const QString &v) -> std::optional<QString> {
        if (v.isEmpty()) return QStringLiteral("Champ requis");
        return std::nullopt;
    });
    auto *phone = new FormField(inputDecorationMethod(QStringLiteral("Téléphone")), page);
    phone->setValidator([](const QString &v) -> std::optional<QString> {
        if (v.isEmpty()) return QStringLiteral("Téléphone requis");
        return std::nullopt;
    });
    auto *extra = new QLabel(page);
    bool chosen = false;
    form.addField(name);
    form.addField(phone);
    // A rule covers what no field holds and shows its message in the label passed with it. It
    // reads the variable afresh at each validate(), so changing that later is enough.
    form.addRule([&]() -> std::optional<QString> {
        if (!chosen) return QStringLiteral("Choisissez une destination");
        return std::nullopt;
    }, extra);
    env.stack().push(page);
    // Typing and then clearing leaves the field empty, a value its validator refuses. The absence
    // of a message shows that editing did not run it.
    QTest::keyClicks(name->edit(), QStringLiteral("a"));
    name->edit()->clear();
    QCOMPARE(name->errorText(), QString()); // typing never validates
    QVERIFY(!form.validate());
    // Every message shows, not only the first.
    QCOMPARE(name->errorText(), QStringLiteral("Champ requis"));
    QCOMPARE(phone->errorText(), QStringLiteral("Téléphone requis"));
    QCOMPARE(extra->text(), QStringLiteral("Choisissez une destination"));
    // Editing a field takes its message away, without judging the new text.
    QTest::keyClicks(name->edit(), QStringLiteral(" "));
    QCOMPARE(name->errorText(), QString());
    QCOMPARE(phone->errorText(), QStringLiteral("Téléphone requis"));
    name->setText(QStringLiteral("Awa"));
    phone->setText(QStringLiteral("0102"));
    // Both fields are now filled, so the rule alone makes this fail. The form passes only when
    // every field and every rule does.
    QVERIFY(!form.validate());
    QCOMPARE(name->errorText(), QString());
    chosen = true;
    QVERIFY(form.validate());
    // A rule that is met hides its label as well, so it takes no room in the page.
    QVERIFY(extra->isHidden());
    const FieldDecoration d = inputDecorationMethod(QStringLiteral("Nom"));
    QCOMPARE(d.fill, QColor(0xE0, 0xE0, 0xE0));
    QCOMPARE(d.radius, 10);
    QVERIFY(!d.border);
}

void TestWidgetKit::choiceChips() {
    Env env;
    auto *g = new ChoiceChipGroup({QStringLiteral("Tous"), QStringLiteral("Enregistré"), QStringLiteral("Envoyé")});
    env.stack().push(g);
    QSignalSpy spy(g, &ChoiceChipGroup::selectionChanged);
    // Nothing is selected at the start, and -1 stands for that.
    QCOMPARE(g->selected(), -1);
    QTest::mouseClick(g->chip(1), Qt::LeftButton);
    QCOMPARE(g->selected(), 1);
    QTest::mouseClick(g->chip(2), Qt::LeftButton);
    QCOMPARE(g->selected(), 2);
    QVERIFY(!g->chip(1)->isChecked());
    QVERIFY(g->chip(2)->isChecked());
    QTest::mouseClick(g->chip(2), Qt::LeftButton); // same chip: stays selected
    QVERIFY(g->chip(2)->isChecked());
    // Three clicks but two signals: clicking the chip already selected neither clears it nor
    // reports a change.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 2);
}

void TestWidgetKit::navigationBar() {
    Env env;
    auto *nav = new NavigationBar;
    nav->setItems({{"add_box", "add_box", "Un"}, {"list", "list", "Deux"}, {"bar_chart", "bar_chart", "Trois"}});
    env.stack().push(nav);
    QSignalSpy spy(nav, &NavigationBar::tabSelected);
    // The first tab is selected from the start, without a signal.
    QCOMPARE(nav->currentIndex(), 0);
    QTest::mouseClick(nav->tab(0), Qt::LeftButton);
    QCOMPARE(spy.count(), 0); // the selected tab: nothing
    // The click lands near the bottom left corner of the tab, so the whole area must react and not
    // just the icon or the label.
    QTest::mouseClick(nav->tab(2), Qt::LeftButton, {}, QPoint(5, nav->tab(2)->height() - 3));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 2);
    QVERIFY(nav->tab(2)->isSelected());
    QVERIFY(!nav->tab(0)->isSelected());
    // The tabs share the width equally.
    QCOMPARE(qAbs(nav->tab(0)->width() - nav->tab(2)->width()) <= 1, true);

    // Enter presses a focused button of any kind, as Space does.
    auto *page = new QWidget;
    auto *push = new QPushButton(QStringLiteral("Modifier"), page);
    auto *tool = new QToolButton(page);
    env.stack().push(page);
    int pushes = 0, tools = 0;
    connect(push, &QPushButton::clicked, [&] { ++pushes; });
    connect(tool, &QToolButton::clicked, [&] { ++tools; });
    push->setFocus();
    QTest::keyClick(push, Qt::Key_Return);
    // The keypad's Enter is a different key from Return, so it is tried on its own. Together they
    // make the two pushes counted below.
    QTest::keyClick(push, Qt::Key_Enter, Qt::KeypadModifier);
    tool->setFocus();
    QTest::keyClick(tool, Qt::Key_Return);
    QCOMPARE(pushes, 2);
    QCOMPARE(tools, 1);
    // Brings the navigation bar back to the top, since the keys that follow are meant for it.
    env.stack().pop();

    // From the keyboard: the tabs take focus in turn, arrows move, Enter and Space
    // choose; Ctrl+digit and Ctrl+Tab choose from anywhere in the window.
    QCOMPARE(nav->tab(1)->toolTip(), QStringLiteral("Deux (Ctrl+2)"));
    QVERIFY(nav->tab(0)->focusPolicy() & Qt::TabFocus);
    nav->tab(2)->setFocus();
    // An arrow moves only the focus. The tab is chosen by the key pressed afterwards, Return here
    // and Space next.
    QTest::keyClick(nav->tab(2), Qt::Key_Left);
    QVERIFY(nav->tab(1)->hasFocus());
    QTest::keyClick(nav->tab(1), Qt::Key_Return);
    QCOMPARE(nav->currentIndex(), 1);
    QTest::keyClick(nav->tab(1), Qt::Key_Left);
    QTest::keyClick(nav->tab(0), Qt::Key_Space);
    QCOMPARE(nav->currentIndex(), 0);
    QTest::keyClick(&env.window(), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(nav->currentIndex(), 2);
    // From the last tab, index 2, the choice wraps round to 0. The next key goes back the other
    // way, from 0 to 2.
    QTest::keyClick(&env.window(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(nav->currentIndex(), 0);
    // Qt delivers Shift+Tab as Key_Backtab, so the backward shortcut has to be tested with that
    // key.
    QTest::keyClick(&env.window(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(nav->currentIndex(), 2);
    // One signal for each real change: the click on tab 2, Return on 1, Space on 0, Ctrl+3,
    // Ctrl+Tab and Ctrl+Shift+Tab. Moving the focus adds none.
    QCOMPARE(spy.count(), 6);
    QTest::keyClick(&env.window(), Qt::Key_9, Qt::ControlModifier); // no ninth tab
    QCOMPARE(nav->currentIndex(), 2);
}

void TestWidgetKit::pullToRefresh() {
    Env env;
    auto *list = new QListWidget;
    // Enough rows to overflow the view, which the last part needs in order to scroll away from the
    // top.
    for (int i = 0; i < 200; ++i) list->addItem(QString::number(i));
    int runs = 0;
    auto *p = new PullToRefresh(list, [&runs] { return countRunThenWait(&runs); });
    env.stack().push(p);
    list->setFocus();
    QTest::keyClick(list->viewport(), Qt::Key_F5);
    QCOMPARE(runs, 1);
    // Still under way, because the refresh waits 100 ms after counting. The second F5 falls inside
    // that time and must be ignored.
    QVERIFY(p->isRefreshing());
    QTest::keyClick(list->viewport(), Qt::Key_F5); // no second run while one is under way
    QCOMPARE(runs, 1);
    QTRY_VERIFY(!p->isRefreshing());
    // Dragging down past the top.
    QWidget *vp = list->viewport();
    // A drag of 110 pixels, from y 10 to 120, is enough to refresh. The one of 30 pixels further
    // down, from 10 to 40, is not.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseMove(vp, QPoint(50, 60));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(50, 120));
    QCOMPARE(runs, 2);
    QTRY_VERIFY(!p->isRefreshing());
    // A short drag does nothing; neither does a drag when the list is not at its top.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(50, 40));
    list->scrollToBottom();
    QTRY_VERIFY(list->verticalScrollBar()->value() > 0);
    // At 190 pixels this is longer than the drag that did refresh, so only the scroll position can
    // be what holds it back.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(50, 200));
    QCOMPARE(runs, 2);
}

void TestWidgetKit::datePicker_data() {
    QTest::addColumn<QDate>("pick");
    QTest::addColumn<QDate>("expected");
    const QDate first(2026, 12, 1), last(2026, 12, 31);
    QTest::newRow("inside the range") << QDate(2026, 12, 10) << QDate(2026, 12, 10);
    QTest::newRow("first date") << first << first;
    // One day outside the range on either side. The invalid date expected here means no answer.
    QTest::newRow("before the first date") << QDate(2026, 11, 30) << QDate();
    QTest::newRow("after the last date") << QDate(2027, 1, 1) << QDate();
}

void TestWidgetKit::datePicker() {
    QFETCH(QDate, pick);
    QFETCH(QDate, expected);
    Env env;
    const QDate first(2026, 12, 1), last(2026, 12, 31);
    // Through the real dialog: the calendar refuses dates outside the range.
    auto out = start(showFrenchDatePicker(&env.stack(), QDate(2026, 12, 15), first, last));
    auto *dlg = env.window().findChild<QDialog *>(QStringLiteral("datePicker"));
    QVERIFY(dlg);
    auto *cal = dlg->findChild<QCalendarWidget *>(QStringLiteral("calendar"));
    QCOMPARE(cal->minimumDate(), first);
    QCOMPARE(cal->maximumDate(), last);
    QCOMPARE(cal->locale().language(), QLocale::French);
    // QCalendarWidget brings a date outside its limits back to the nearest one, so the dialog can
    // still be accepted.
    cal->setSelectedDate(pick);
    dlg->accept();
    QTRY_VERIFY(out->done);
    // The two ways differ for dates outside the range. Through the calendar, 30 November becomes 1
    // December and 1 January becomes 31 December, whereas the queued answer below is dropped and
    // not moved to the limit.
    QCOMPARE(out->value.value_or(QDate()), expected.isValid() ? expected : qBound(first, pick, last));
    // Through the hook: an out-of-range answer is no answer.
    modal::queueAnswer(pick);
    auto hooked = start(showFrenchDatePicker(&env.stack(), QDate(2026, 12, 15), first, last));
    QVERIFY(hooked->done);
    QCOMPARE(hooked->value.value_or(QDate()), expected);
}

// Creates the QApplication before the slots run, which any QWidget needs in order to be built.
QTEST_MAIN(TestWidgetKit)
#include "test_widget_kit.moc"
