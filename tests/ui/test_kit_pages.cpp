// The kit the screens stand on: pushing for a result, the async page, large lists,
// fields and the readable column.
#include "ui_support.h"

#include "platform/widgets/async_page.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "providers/list_notifier.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace uitest;

namespace {

// Drives the shared widgets in a live window with synthesized keys and clicks, and checks what
// they show, emit or return. Apart from the bare model test, each test builds its own Env, pushes
// a widget on its stack, sends input and then compares state. Results that need the event loop are
// polled with QTRY_ macros, while a fixed qWait is kept for proving that nothing more happens. The
// two _data functions fill the rows that pushForResult and pickerFieldOpens fetch, one run per
// row.
QCoro::Task<void> countRun(int *runs) {
    ++*runs;
    co_return;
}

// The tests fill id with the row's position in the unfiltered list, so an id and a source index
// can be compared as the same number.
struct Row {
    int id;
    QString name;
};

// Rows of 40 px with one button at the right end.
class ButtonDelegate : public RowDelegate {
public:
    using RowDelegate::RowDelegate;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, 40}; }
    QList<HitArea> hitAreas(const QStyleOptionViewItem &o, const QModelIndex &) const override {
        // The 7 is the id that buttonClicked later reports as its second argument. QRect::right()
        // is left + width - 1, so a row spanning x 0 to 199 gets an area from 159 to 198.
        return {{7, QRect(o.rect.right() - 40, o.rect.top(), 40, o.rect.height())}};
    }
    // Only the background is painted, so the button exists purely as a hit area and the tests
    // depend on geometry, not on pixels.
    void paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &) const override {
        paintBackground(p, o);
    }
};

// The height exceeds the viewport, which gives the page a range to scroll in. Each call returns a
// new widget without a parent, so a rebuilt page can be told from the old one by its pointer.
QWidget *tallContent() {
    auto *w = new QWidget;
    w->setMinimumHeight(3000);
    return w;
}

} // namespace

class TestKitPages : public QObject {
    Q_OBJECT
private slots:
    void pushForResult_data();
    void pushForResult();
    void asyncPageCoalescesAndKeepsScroll();
    void asyncPageErrorReloadsAndShowsWholeText();
    void asyncPageWaitsWhileHidden();
    void recordListModel();
    void recordListKeyboardAndButtons();
    void pickerFieldOpens_data();
    void pickerFieldOpens();
    void dropDownAndTrailingAction();
    void chipsWrapAndDisable();
    void expandableEntry();
    void readableColumnOnWideWindow();
};

// An invalid QVariant stands for leaving without a result; only the "finish" row carries a value.
void TestKitPages::pushForResult_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("finish") << "finish" << QVariant(QStringLiteral("choisi"));
    QTest::newRow("back arrow") << "pop" << QVariant();
    QTest::newRow("Esc") << "esc" << QVariant();
    QTest::newRow("sign-out") << "replace" << QVariant();
}

void TestKitPages::pushForResult() {
    QFETCH(QString, how);
    QFETCH(QVariant, expected);
    Env env;
    auto *root = new QWidget;
    env.stack().push(root);
    // QPointer turns null when the widget is destroyed, so the deletion can be checked at the end
    // without touching a dangling pointer.
    QPointer<QWidget> picker = new QWidget;
    // The result is handed over from this child label, so finish has to reach the enclosing screen
    // from a widget inside it.
    auto *inside = new QLabel(QStringLiteral("x"), picker);
    // The picker is on top as soon as start returns, while the task stays suspended until the
    // screen goes away.
    auto out = start(env.stack().pushForResult(picker));
    QCOMPARE(env.stack().top(), picker.data());
    QVERIFY(!out->done);
    if (how == "finish") ScreenStack::finish(inside, expected);
    else if (how == "pop") env.stack().pop();
    else if (how == "esc") QTest::keyClick(picker, Qt::Key_Escape);
    else env.stack().replaceAll(new QWidget);
    QTRY_VERIFY(out->done);
    // An invalid expected value must come back as an empty optional, not as an optional holding an
    // empty QVariant.
    QCOMPARE(out->value.has_value(), expected.isValid());
    if (expected.isValid()) QCOMPARE(*out->value, expected);
    // The screen has to count as unmounted once the result is out, but its deletion may need more
    // turns of the event loop, hence the retry on the next check.
    QVERIFY(!ScreenStack::isMounted(picker));
    QTRY_VERIFY(!picker);
    // replaceAll removes root as well, so only the other three ways lead back to it.
    if (how != "replace") QCOMPARE(env.stack().top(), root);
}

void TestKitPages::asyncPageCoalescesAndKeepsScroll() {
    Env env;
    Holder source;
    int resolves = 0;
    // Captured by reference: the resolver reads it on each run, so assigning it later changes the
    // key of the next page.
    QString key = QStringLiteral("a");
    auto *page = new AsyncPage([&] {
        ++resolves;
        AsyncPage::Page p;
        p.kind = AsyncPage::Kind::Content;
        p.key = key;
        p.build = tallContent;
        return p;
    });
    page->watch(&source, &Holder::changed);
    env.stack().push(page);
    // The first resolve has already run when push returns, without waiting for a change from the
    // source.
    QCOMPARE(resolves, 1);
    QVERIFY(page->scrollArea());
    // A scroll bar clamps setValue to its maximum, so 400 would be lost if it were set before the
    // content is laid out.
    QTRY_VERIFY(page->scrollArea()->verticalScrollBar()->maximum() > 500);
    page->scrollArea()->verticalScrollBar()->setValue(400);
    QPointer<QWidget> before = page->view();

    for (int i = 0; i < 5; ++i) emit source.changed(); // one burst
    // The five signals are emitted without returning to the event loop and must add one resolve
    // together: the count goes from 1 to 2, not to 6.
    QTRY_COMPARE(resolves, 2);
    QTest::qWait(50); // no third resolve may follow: the wait is the check
    QCOMPARE(resolves, 2);
    QVERIFY(page->view() != before.data()); // fresh content...
    QCOMPARE(page->scrollArea()->verticalScrollBar()->value(), 400); // ...where it was

    key = QStringLiteral("b"); // other content starts at the top
    // The key decides about the scroll position: the rebuild under "a" stayed at 400, the one
    // under "b" goes back to 0.
    emit source.changed();
    QTRY_COMPARE(resolves, 3);
    QCOMPARE(page->key(), QStringLiteral("b"));
    QCOMPARE(page->scrollArea()->verticalScrollBar()->value(), 0);
}

void TestKitPages::asyncPageErrorReloadsAndShowsWholeText() {
    Env env;
    int reloads = 0;
    // Long enough to wrap, otherwise the height check further down would prove nothing.
    const QString text = QStringLiteral("Erreur : Une erreur s'est produite, assurez-vous des informations saisies "
                                        "et réessayez! Une erreur s'est produite, assurez-vous des informations.");
    auto *page = new AsyncPage([&] {
        AsyncPage::Page p;
        p.kind = AsyncPage::Kind::Error;
        p.key = QStringLiteral("e");
        p.errorText = text;
        // Each call makes a new task, and the counter rises only when that task really runs.
        p.reload = [&reloads] { return countRun(&reloads); };
        return p;
    });
    env.stack().push(page);
    QCOMPARE(page->kind(), AsyncPage::Kind::Error);
    auto *label = page->findChild<QLabel *>(QStringLiteral("errorText"));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    // The label's width and height mean something only after the layout has run, so the comparison
    // waits until the label is on show.
    QTRY_VERIFY(label->isVisible());
    // The wrapped text gets every line it needs.
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    QVERIFY(page->pullToRefresh());
    page->setFocus();
    // The key goes to the window and not to the page itself, and the reload is a task, so its
    // count is polled.
    QTest::keyClick(page->window(), Qt::Key_F5);
    QTRY_COMPARE(reloads, 1);
}

void TestKitPages::asyncPageWaitsWhileHidden() {
    Env env;
    Holder source;
    int resolves = 0;
    auto *page = new AsyncPage([&] {
        ++resolves;
        return AsyncPage::Page{};
    });
    page->watch(&source, &Holder::changed);
    env.stack().push(page);
    // Without this wait the check for being hidden could pass before the page had ever been shown.
    QTRY_VERIFY(page->isVisible());
    env.stack().push(new QWidget); // covered by another screen
    QTRY_VERIFY(!page->isVisible());
    emit source.changed();
    QTest::qWait(50); // a covered page must not resolve: the wait is the check
    QCOMPARE(resolves, 1);
    env.stack().pop();
    // The change that came while the page was covered is not lost: uncovering the page makes up
    // for it with one resolve.
    QTRY_COMPARE(resolves, 2);
}

void TestKitPages::recordListModel() {
    RecordListModel<Row> model([](const Row &r) { return r.name; });
    // Attached before the first records arrive, so it follows each later change of the model and
    // reports broken model rules as test failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<Row> rows;
    for (int i = 0; i < 10; ++i) rows.append({i, QStringLiteral("r%1").arg(i)});
    model.setRecords(rows);
    QCOMPARE(model.rowCount(), 10);
    // Equal data pointers prove that the list is implicitly shared. constData is used because a
    // non-const data() call could detach and copy it.
    QVERIFY(model.records().constData() == rows.constData()); // shared, not copied
    // Ids 0, 3, 6 and 9 pass, giving 4 rows. Row 2 is then id 6, row 3 maps to source index 9 and
    // back, and source index 4 has no row, which rowOf reports as -1.
    model.setFilter([](const Row &r) { return r.id % 3 == 0; });
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.record(2).id, 6);
    QCOMPARE(model.sourceIndex(3), 9);
    QCOMPARE(model.rowOf(9), 3);
    QCOMPARE(model.rowOf(4), -1);
    QCOMPARE(model.data(model.index(1), KeptRowsModel::SourceIndexRole).toInt(), 3);
    // The accessible text comes from the function given to the model's constructor.
    QCOMPARE(model.data(model.index(1), Qt::AccessibleTextRole).toString(), QStringLiteral("r3"));
    // The filter is still set here, so this also covers an empty list under a filter.
    model.setRecords({});
    QCOMPARE(model.rowCount(), 0);
}

void TestKitPages::recordListKeyboardAndButtons() {
    Env env;
    RecordListModel<Row> model;
    QList<Row> rows;
    for (int i = 0; i < 50; ++i) rows.append({i, QString()});
    model.setRecords(rows);
    auto *view = new RecordListView;
    view->setModel(&model);
    auto *delegate = new ButtonDelegate(view);
    view->setRowDelegate(delegate);
    env.stack().push(view);
    // The first argument of both signals identifies the row, and buttonClicked adds the id of the
    // hit area.
    QSignalSpy opened(view, &RecordListView::opened);
    QSignalSpy pressed(delegate, &RowDelegate::buttonClicked);
    view->setFocus();
    view->setCurrentIndex(model.index(0));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 2);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.last().at(0).toInt(), 2);
    // Return opens the current row, while Space presses its button, so the button can be used
    // without a mouse.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.last().at(0).toInt(), 2);
    QCOMPARE(pressed.last().at(1).toInt(), 7);
    // A click on the row's button presses it without opening the row; elsewhere opens.
    const QRect r = view->visualRect(model.index(1));
    // Ten pixels in from the right edge lies within the 40 px area whatever the row's width.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 10, r.center().y()));
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(opened.count(), 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
    QCOMPARE(opened.count(), 2);
    QCOMPARE(opened.last().at(0).toInt(), 1);
}

void TestKitPages::pickerFieldOpens_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << false;
    // Key 0 marks the mouse case; pickerFieldOpens tests it as false and clicks instead.
    QTest::newRow("click") << 0 << true;
}

void TestKitPages::pickerFieldOpens() {
    QFETCH(int, key);
    QFETCH(bool, opens);
    Env env;
    auto *host = new QWidget;
    auto *col = new QVBoxLayout(host);
    auto *before = new QLineEdit;
    auto *field = new PickerField(QStringLiteral("Date"), QStringLiteral("calendar_today"));
    field->setPlaceholder(QStringLiteral("Choisir"));
    col->addWidget(before);
    col->addWidget(field);
    env.stack().push(host);
    QSignalSpy spy(field, &PickerField::activated);
    // Focus starts in the line edit above, so that one Tab has to land on the field.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab); // Tab reaches the field in visual order
    QTRY_VERIFY(field->hasFocus());
    if (key) QTest::keyClick(field, Qt::Key(key));
    else QTest::mouseClick(field, Qt::LeftButton);
    QCOMPARE(spy.count(), opens ? 1 : 0);
    // Activating the field only emits the signal: with no value set, the label still shows the
    // placeholder.
    QCOMPARE(field->findChild<QLabel *>(QStringLiteral("pickerValue"))->text(), QStringLiteral("Choisir"));
    field->setValue(QStringLiteral("15/12/2026"));
    QCOMPARE(field->value(), QStringLiteral("15/12/2026"));
    QCOMPARE(field->findChild<QLabel *>(QStringLiteral("pickerValue"))->text(), QStringLiteral("15/12/2026"));
}

void TestKitPages::dropDownAndTrailingAction() {
    Env env;
    auto *host = new QWidget;
    auto *col = new QVBoxLayout(host);
    auto *drop = new DropDownField(QStringLiteral("Nature"), {QStringLiteral("Carton"), QStringLiteral("Sac")});
    // The validator returns the error text, or nullopt when the value is fine. The return type is
    // spelled out because the two return statements have different types.
    drop->setValidator([](const QString &t) -> std::optional<QString> {
        if (t.isEmpty()) return QStringLiteral("Choisissez la nature");
        return std::nullopt;
    });
    FieldDecoration deco;
    deco.label = QStringLiteral("Téléphone");
    auto *phone = new FormField(deco);
    QToolButton *search = phone->addTrailingAction(QStringLiteral("search"), palette::blue, QStringLiteral("Rechercher"));
    col->addWidget(drop);
    col->addWidget(phone);
    env.stack().push(host);
    // Nothing is chosen at first, not even the first item, so the empty text reaches the
    // validator.
    QCOMPARE(drop->currentText(), QString());
    QVERIFY(!drop->validate());
    QCOMPARE(drop->errorText(), QStringLiteral("Choisissez la nature"));
    drop->setCurrentText(QStringLiteral("Sac"));
    QVERIFY(drop->validate());
    // A passing validate also clears the error left by the failed one.
    QCOMPARE(drop->errorText(), QString());
    // The search button comes after the text in Tab order and is pressed from the keyboard.
    QSignalSpy clicked(search, &QToolButton::clicked);
    phone->edit()->setFocus();
    QTest::keyClick(phone->edit(), Qt::Key_Tab);
    QTRY_VERIFY(search->hasFocus());
    // A tool button clicks on the release of Space; keyClick sends both the press and the release.
    QTest::keyClick(search, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
}

void TestKitPages::chipsWrapAndDisable() {
    Env env;
    QStringList labels;
    for (int i = 0; i < 8; ++i) labels << QStringLiteral("Statut numéro %1").arg(i);
    auto *g = new ChoiceChipGroup(labels);
    env.stack().push(g);
    // Eight such labels do not fit side by side in 460 px, so the last chip must end up lower than
    // the first.
    env.window().resize(460, 800);
    QTRY_VERIFY(g->chip(7)->y() > g->chip(0)->y()); // wrapped onto more lines
    QVERIFY(g->chip(7)->geometry().right() <= g->width());
    g->setSelected(3);
    g->setChipEnabled(3, false); // the selection does not stay on a disabled chip
    // -1 means that no chip is selected; disabling the selected chip falls back to it.
    QCOMPARE(g->selected(), -1);
    QTest::mouseClick(g->chip(3), Qt::LeftButton);
    QCOMPARE(g->selected(), -1);
    g->chip(5)->setFocus();
    QTest::keyClick(g->chip(5), Qt::Key_Return);
    QCOMPARE(g->selected(), 5);
}

void TestKitPages::expandableEntry() {
    Env env;
    auto *entry = new ExpandableEntry(new QLabel(QStringLiteral("Abidjan - Bouaké")));
    auto *inner = new QLabel(QStringLiteral("08:00"));
    // The label goes into the entry's collapsible part, so its visibility tells whether the entry
    // is open.
    entry->body()->addWidget(inner);
    env.stack().push(entry);
    QVERIFY(!entry->isExpanded());
    QVERIFY(!inner->isVisible());
    entry->headerButton()->setFocus();
    // Each input flips the state: Enter opens, Space closes and the click opens again.
    QTest::keyClick(entry->headerButton(), Qt::Key_Enter);
    QVERIFY(entry->isExpanded());
    QTRY_VERIFY(inner->isVisible());
    QTest::keyClick(entry->headerButton(), Qt::Key_Space);
    QVERIFY(!entry->isExpanded());
    QTest::mouseClick(entry->headerButton(), Qt::LeftButton);
    QVERIFY(entry->isExpanded());
}

void TestKitPages::readableColumnOnWideWindow() {
    Env env;
    auto *form = new QWidget;
    form->setMinimumHeight(100);
    env.stack().push(readableColumn(form));
    env.window().resize(1280, 800);
    QTRY_COMPARE(form->width(), theme::readableWidth);
    // The form sits inside the wrapper made by readableColumn, so its position is mapped to the
    // window before it is compared.
    const int left = form->mapTo(&env.window(), QPoint(0, 0)).x();
    // One pixel of tolerance, because an odd remainder cannot be split evenly: 519 spare pixels
    // give 259 on one side and 260 on the other.
    QVERIFY(qAbs(left - (1280 - theme::readableWidth) / 2) <= 1);
    env.window().resize(460, 800);
    // The readable width is an upper limit: a narrow window gives the form its full width, with no
    // side margins.
    QTRY_COMPARE(form->width(), 460);
}

QTEST_MAIN(TestKitPages)
#include "test_kit_pages.moc"
