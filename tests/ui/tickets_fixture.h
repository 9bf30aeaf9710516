#pragma once
// The ticket counter's test user: an agent of the "voyage" service whose agency is in
// Abidjan (city 1), as the sale form needs for its departure stop.

#include "ui_support.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ticketsfx {

inline QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

inline QJsonObject city(int id, const QString &name) { return {{"id", id}, {"name", name}}; }

inline uitest::TestUser voyageAgent() {
    uitest::TestUser u;
    u.service = QStringLiteral("voyage");
    return u;
}

inline QByteArray userWithCity() {
    QJsonObject u = QJsonDocument::fromJson(uitest::userJson(voyageAgent())).object();
    QJsonObject a = u["agence"].toObject();
    a["citie"] = city(1, "Abidjan");
    u["agence"] = a;
    return compact(u);
}

} // namespace ticketsfx
