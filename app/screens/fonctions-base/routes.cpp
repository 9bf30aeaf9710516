/*
 * Shows the routes as cards that open to their departure times, for reading or for picking one.
 * The page follows routeProvider() through loading, error, empty and list states, and
 * buildRoutes() makes the cards from a copy of the data. A click on a time goes to
 * chooseSchedule(), which closes the screen with the route and the schedule in the choosing mode
 * and does nothing otherwise. Apart from that, each resize fits the title to the bar.
 */
#include "screens/fonctions-base/routes.h"

#include "platform/widgets/app_bar.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/screen_stack.h"
#include "providers/route_provider.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Wraps the request as a task for the page's reload hook. It completes at once; the outcome
// arrives through the holder's changed signal.
QCoro::Task<void> reloadRoutes() {
    routeProvider().getAllRoutes(); // not awaited: the loading view shows until it ends
    co_return;
}

// A schedule row: clock, departure time, activity mark. A button, so Tab and Enter reach it.
class ScheduleRow : public QPushButton {
public:
    // The button carries no text of its own: its content is a layout of labels laid over it. The
    // style sheet therefore draws only the background, the hover shade and the focus border.
    explicit ScheduleRow(const Schedule &s) {
        setObjectName(QStringLiteral("scheduleRow"));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setMinimumHeight(44);
        setStyleSheet(QStringLiteral("QPushButton#scheduleRow { background: white; border: none; border-radius: 8px;"
                                     " text-align: left; }"
                                     " QPushButton#scheduleRow:hover { background: #F5F5F5; }"
                                     " QPushButton#scheduleRow:focus { border: 2px solid %1; }")
                          .arg(palette::blue.name()));
        const QString time = s.departureTime.value_or(QStringLiteral("Heure de depart inconnue"));
        // The time is in a child label, so assistive tools would find a nameless button without
        // this line.
        setAccessibleName(time);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->addWidget(icons::label(QStringLiteral("access_time"), 20, palette::grey600));
        auto *l = new QLabel(time);
        l->setObjectName(QStringLiteral("departureTime"));
        l->setStyleSheet(QStringLiteral("color: #212121; font-size: %1px; background: transparent;")
                             .arg(theme::type::bodyLarge));
        row->addWidget(l, 1);
        // Only the value 1 counts as active; a missing value or another number shows the red mark.
        // The mark informs only, and an inactive time can still be clicked.
        const bool active = s.isActive && *s.isActive == 1;
        auto *mark = icons::label(active ? QStringLiteral("check_circle") : QStringLiteral("cancel"), 22,
                                  active ? palette::green : palette::red);
        mark->setObjectName(QStringLiteral("activityMark"));
        mark->setProperty("active", active);
        row->addWidget(mark);
    }

protected:
    // A QPushButton answers Enter by itself only when it is a default or auto-default button, so
    // Enter is turned into a click here. Space and the other keys keep the usual behaviour of the
    // base class.
    void keyPressEvent(QKeyEvent *e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
};

} // namespace

// Lays out the bar and the page. The bar's title label is kept so that fitTitle() can change its
// font later.
RoutesScreen::RoutesScreen(const QString &title, Mode mode, QWidget *parent)
    : QWidget(parent), m_title(title), m_mode(mode), m_page(nullptr) {
    setObjectName(QStringLiteral("RoutesScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#RoutesScreen { background: white; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new AppBar(title, true);
    m_titleLabel = bar->titleLabel();
    col->addWidget(bar);
    // Runs for each state of the holder and returns what to show. The reload hook is set before
    // the states are told apart, so loading, error and list share it.
    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        const auto &v = routeProvider().value();
        p.reload = reloadRoutes;
        if (v.isLoading()) {
            p.indicator = palette::orange;
            return p;
        }
        if (v.hasError()) {
            p.kind = AsyncPage::Kind::Error;
            p.key = QStringLiteral("error");
            p.errorText = QStringLiteral("Erreur: ") + v.errorText();
            return p;
        }
        p.kind = AsyncPage::Kind::Content;
        p.maxWidth = theme::readableWidth;
        // Read only once loading and error are ruled out, since the value is dereferenced without
        // a further test.
        const QList<RouteVoyage> routes = *v.value();
        if (routes.isEmpty()) {
            p.key = QStringLiteral("empty");
            // Takes back the hook set above: the empty page offers no reload and is a single
            // centred line that does not scroll.
            p.reload = {};
            p.scrolls = false;
            p.build = [] {
                auto *l = new QLabel(QStringLiteral("Aucune route déjà enregistré."));
                l->setObjectName(QStringLiteral("emptyText"));
                l->setAlignment(Qt::AlignCenter);
                l->setStyleSheet(QStringLiteral("color: #616161; font-size: %1px;").arg(theme::type::bodyLarge));
                return static_cast<QWidget *>(l);
            };
            return p;
        }
        p.key = QStringLiteral("routes");
        // The list is captured by value, so the cards can be built later even if the holder has
        // moved on to other data.
        p.build = [this, routes] { return buildRoutes(routes); };
        return p;
    });
    setFocusProxy(m_page);
    // Runs the description again at each change of the holder; this is how a finished reload
    // reaches the screen.
    m_page->watch(&routeProvider(), &Holder::changed);
    col->addWidget(m_page, 1);
}

// Makes one card per route, in the order received: the name in the head and a button for each
// departure time in the body. The result has no parent yet and is handed to the page.
QWidget *RoutesScreen::buildRoutes(const QList<RouteVoyage> &routes) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("routeCards"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);
    for (const RouteVoyage &route : routes) {
        auto *head = new QWidget;
        auto *row = new QHBoxLayout(head);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(icons::label(QStringLiteral("tire_repair"), 22, Qt::white));
        auto *name = new QLabel(route.name.value_or(QStringLiteral("Nom inconnu")));
        name->setObjectName(QStringLiteral("routeName"));
        name->setStyleSheet(QStringLiteral("color: white; font-size: %1px; font-weight: 600; background: transparent;")
                                .arg(theme::type::title));
        row->addWidget(name, 1);
        auto *entry = new ExpandableEntry(head);
        entry->setObjectName(QStringLiteral("routeCard"));
        entry->setAttribute(Qt::WA_StyledBackground, true);
        entry->setStyleSheet(QStringLiteral("#routeCard { background: %1; border-radius: %2px; }")
                                 .arg(palette::grey600.name())
                                 .arg(theme::radius::medium));
        entry->body()->setContentsMargins(8, 0, 8, 8);
        entry->body()->setSpacing(4);
        // A route without times still gets a line, so that opening its card does not reveal an
        // empty body.
        if (route.horaires.isEmpty()) {
            auto *none = new QLabel(QStringLiteral("Aucun horaire"));
            none->setObjectName(QStringLiteral("noSchedule"));
            none->setStyleSheet(QStringLiteral("color: white; font-size: %1px; padding: 8px 12px; background: transparent;")
                                    .arg(theme::type::body));
            entry->body()->addWidget(none);
        }
        for (const Schedule &s : route.horaires) {
            auto *b = new ScheduleRow(s);
            // Route and schedule are copied into the lambda. The loop variables refer to a list
            // that may be gone when the click comes, so capturing them by reference would leave
            // them dangling.
            connect(b, &QPushButton::clicked, this, [this, route, s] { chooseSchedule(route, s); });
            entry->body()->addWidget(b);
        }
        col->addWidget(entry);
    }
    // Takes up the spare height, so a few cards stay at the top at their natural size instead of
    // being spread over the page.
    col->addStretch();
    return w;
}

// The rows look and react the same in each mode; this test alone decides whether a click has a
// result. When choosing, both the route and the schedule are returned, as the caller gets nothing
// else from this screen.
void RoutesScreen::chooseSchedule(const RouteVoyage &route, const Schedule &schedule) {
    if (m_mode != Mode::ChooseSchedule) return;
    ScreenStack::finish(this, QVariant::fromValue(RouteSelection{route, schedule}));
}

// The room for the title depends on the width of the window, so the fit is renewed at every
// resize, including the one before the screen is first shown.
void RoutesScreen::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    fitTitle();
}

void RoutesScreen::fitTitle() {
    // A long title is scaled down to fit the bar rather than cut.
    if (!m_titleLabel) return;
    const int room = m_titleLabel->width();
    QFont f = m_titleLabel->font();
    // Starts again from the full headline size each time, so the title also grows back when the
    // window widens. The first size that fits wins: with room for 200, a title measuring 210 at 14
    // pixels and 196 at 13 gets 13. Below 11 it would be hard to read, so 11 is used even if the
    // text is still too wide.
    for (int px = theme::type::headline; px >= 11; --px) {
        f.setPixelSize(px);
        // Measures m_title with the trial font, without touching the label until the size is
        // settled.
        if (QFontMetrics(f).horizontalAdvance(m_title) <= room || px == 11) break;
    }
    m_titleLabel->setFont(f);
}
