/*
 * Shared pieces of look and behaviour for the screens: message bars, the text field style, titles,
 * the logo and the seat picker. The first functions only fill in descriptions that other widgets
 * draw. The logo depends on resources that are registered on its first use. The seat picker is a
 * coroutine that shows a sheet and resumes with the seat chosen in its grid.
 */
#include "screens/constants.h"

#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/desktop.h"
#include "screens/composants/seat_grid.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

SnackBar simpleSnackBarMethod(const QString &message, const QColor &textColor, const QColor &background) {
    SnackBar s;
    s.message = message;
    s.textColor = textColor;
    s.background = background;
    s.margins = QMargins(20, 5, 20, 10);
    s.radius = 10;
    return s;
}

SnackBar snackBarMethod(const QWidget *context) {
    SnackBar s;
    s.title = QStringLiteral("Info !");
    s.titleColor = palette::white;
    s.message = QStringLiteral("Veillez selectionner le bus et l'heure de voyage");
    // White at an alpha of 179 out of 255, about 70 percent, so the message stands back from the
    // fully white title.
    s.textColor = QColor(255, 255, 255, 179);
    s.background = palette::grey800;
    s.radius = 10;
    s.closeButton = true;
    s.closeColor = palette::red;
    s.dismissUpward = true;
    const int height = context ? context->window()->height() : 0;
    // The large bottom margin is what lifts the bar to the top: in a window 800 high it is 570,
    // which puts the lower edge of the bar 230 below the top.
    s.margins = QMargins(10, 0, 10, height - 230);
    return s;
}

FieldDecoration inputDecorationMethod(const QString &label) {
    FieldDecoration d;
    d.label = label;
    d.fill = palette::grey300;
    d.radius = 10;
    d.border = false;
    return d;
}

QWidget *buildSectionTitle(const QString &title) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("sectionTitle"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 8, 0, 8);
    auto *l = new QLabel(title);
    QFont f = l->font();
    f.setPixelSize(16);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: #212121; background: transparent;"));
    col->addWidget(l);
    return w;
}

TextTitleWidget::TextTitleWidget(const QString &title, QWidget *parent) : QLabel(title, parent) {
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setStyleSheet(QStringLiteral("color: #212121; background: transparent;"));
}

void showSimpleSnackBar(const QWidget *context, const QString &message, const QColor &textColor,
                        const QColor &background) {
    showSnackBar(context, simpleSnackBarMethod(message, textColor, background));
}

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function has to stay at global scope.
// The static local makes the registration run once, however often the logo is drawn.
static void initAssets() {
    // The resources live in a static library: registered by hand before first use.
    static const bool done = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    Q_UNUSED(done);
}

QPixmap appLogo(int pixelSize) {
    // Must come before the renderer opens the ":/" path, which does not exist until the resources
    // are registered.
    initAssets();
    // Twice the asked size, then marked with a ratio of 2: a request for 120 gives 240 real pixels
    // that still take up 120 in the layout.
    QPixmap pm(pixelSize * 2, pixelSize * 2);
    pm.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(":/assets/logo/ovranw-v.svg"));
    QPainter p(&pm);
    svg.render(&p);
    p.end();
    pm.setDevicePixelRatio(2);
    return pm;
}

// Builds the grid in a scroll area, shows it as a sheet and waits. The labels are taken by value,
// so they stay valid while the coroutine is suspended.
QCoro::Task<std::optional<QString>> showSeatSelectionBottomSheet(QWidget *context, QStringList seatLabels,
                                                                 int capacity) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("seatSheet"));
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    inner->setStyleSheet(QStringLiteral("background: white;"));
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(20, 8, 20, 20);
    col->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Choisissez un siège"));
    title->setObjectName(QStringLiteral("seatTitle"));
    title->setFont(theme::font(18, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto *grid = new SeatGrid(seatLabels, capacity);
    // Choosing a seat closes the sheet with its label, and that label is the result awaited below.
    QObject::connect(grid, &SeatGrid::seatChosen, grid, [grid](const QString &label) {
        BottomSheet::finish(grid, label);
    });
    // In a dialog as tall as the window (wide windows) every row shows without scrolling.
    grid->setFitsHeight(desktop::isWide(context));
    // The window may be resized while the sheet is open, so the choice made on the line above is
    // renewed at each change.
    desktop::onWideChanged(grid, [grid](bool wide) { grid->setFitsHeight(wide); });
    col->addWidget(grid, 1);
    col->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    // Focus given to the sheet goes straight to the grid, and the scroll area takes none, so the
    // keyboard works on the seats at once.
    content->setFocusProxy(grid);

    SheetOptions opt;
    opt.snapFractions = {0.7, 0.5, 0.9};
    opt.title = QStringLiteral("Choisissez un siège");
    const std::optional<QVariant> r = co_await showBottomSheet(context, content, opt);
    // A dismissed sheet and an empty label both count as no choice, so callers have one case to
    // test.
    if (!r || r->toString().isEmpty()) co_return std::nullopt;
    co_return r->toString();
}
