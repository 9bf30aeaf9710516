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

// Chooses a departure: the company's routes, each expanding to its schedules. Only
// under the title "Sélectionnez l'horaire" does a schedule return a selection.
class RoutesScreen : public QWidget {
    Q_OBJECT
public:
    explicit RoutesScreen(const QString &title, QWidget *parent = nullptr);

    AsyncPage *page() const { return m_page; }
    // Returns the schedule of the route when the title allows a selection.
    void chooseSchedule(const RouteVoyage &route, const Schedule &schedule);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QWidget *buildRoutes(const QList<RouteVoyage> &routes);
    void fitTitle();
    QString m_title;
    QLabel *m_titleLabel = nullptr;
    AsyncPage *m_page;
};
