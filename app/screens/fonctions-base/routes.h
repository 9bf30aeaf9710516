#pragma once

#include "models/route.h"
#include "models/schedule.h"

#include <QMetaType>
#include <QWidget>

class AsyncPage;
class QLabel;

// What the route and schedule picker returns: a route and one of its departure times.
struct RouteSelection {
    RouteVoyage route;
    Schedule schedule;
};
Q_DECLARE_METATYPE(RouteSelection)

// The company's routes, each expanding to its schedules. Opened to choose a departure,
// a pressed schedule returns the selection; opened to browse, it returns nothing.
class RoutesScreen : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Browse, ChooseSchedule };

    RoutesScreen(const QString &title, Mode mode, QWidget *parent = nullptr);

    AsyncPage *page() const { return m_page; }
    // Returns the schedule of the route when the picker was opened to choose one.
    void chooseSchedule(const RouteVoyage &route, const Schedule &schedule);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QWidget *buildRoutes(const QList<RouteVoyage> &routes);
    void fitTitle();
    QString m_title;
    Mode m_mode;
    QLabel *m_titleLabel = nullptr;
    AsyncPage *m_page;
};
