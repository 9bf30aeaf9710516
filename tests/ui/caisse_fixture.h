#pragma once
// The till's scripted backend: tills as the server writes them, and a handler that
// answers the signed-in user and the empty lists around the test's own answers.

#include "ui_support.h"

#include "platform/widgets/message_bar.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <functional>
#include <optional>

namespace caissefx {

using Reply = ScriptedServer::Reply;

inline const QByteArray kNoTill =
    R"({"message":"Aucune caisse ouverte : ouvrez votre caisse avant d'encaisser.","code":"caisse_requise"})";

inline QByteArray compact(const QJsonObject &o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A till as the server writes it; full adds what only a closed till or a manager sees.
inline QJsonObject till(qint64 id, qint64 userId, const QString &name, bool open, bool full) {
    QJsonObject t{
        {"id", id},
        {"numero", open ? QJsonValue() : QJsonValue(3)},
        {"statut", open ? "ouverte" : "fermee"},
        {"agence", QJsonObject{{"id", 3}, {"name", "Adjamé"}}},
        {"user",
         QJsonObject{{"id", userId}, {"name", name}, {"username", "u" + QString::number(userId)}}},
        {"ouverte_le", "2026-12-16T08:01:00"},
        {"fermee_le", open ? QJsonValue() : QJsonValue("2026-12-16T18:30:00")},
        {"fond", 10000}};
    if (!full) return t;
    t["operations"] = 12;
    t["totaux"] = QJsonObject{{"especes", 52000},
                              {"mobile_money", 15000},
                              {"colis", 40000},
                              {"voyage", 27000},
                              {"total", 67000}};
    t["attendu"] = 62000;
    t["compte"] = open ? QJsonValue() : QJsonValue(61500);
    t["ecart"] = open ? QJsonValue() : QJsonValue(-500);
    t["fermee_par"] = QJsonValue();
    t["fermee_par_gerant"] = false;
    return t;
}

inline QByteArray reply(const QString &member, const QJsonValue &v, const QString &message = {}) {
    QJsonObject o{{member, v}};
    if (!message.isEmpty()) o["message"] = message;
    return compact(o);
}

using Route = std::function<std::optional<Reply>(const ScriptedServer::Request &)>;
// The test's own answers, then the signed-in user, the empty lists, an empty object.
inline void serve(uitest::Env &env, const uitest::TestUser &u, const Route &route) {
    const QByteArray user = uitest::userJson(u);
    env.server().setHandler([user, route](const ScriptedServer::Request &r) -> Reply {
        if (auto answer = route(r)) return *answer;
        if (r.path.split('?').first() == "/api/user") return {200, "application/json", user};
        if (r.path.startsWith("/api/clients"))
            return {200, "application/json", R"({"clients":[]})"};
        if (r.path.startsWith("/api/colis/agence"))
            return {200, "application/json", R"({"colis":[]})"};
        return {200, "application/json", "{}"};
    });
}

inline QString barText(uitest::Env &env) {
    return uitest::bar(env.window()) ? uitest::bar(env.window())->message() : QString();
}

inline QLabel *labelIn(QWidget *w, const char *name) {
    return w->findChild<QLabel *>(QString::fromLatin1(name));
}

} // namespace caissefx
