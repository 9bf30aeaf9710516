#include "models/user.h"

User User::fromJson(json::Object o) {
    User r;
    r.id = json::wholeNumber(o, "id");
    r.username = json::text(o, "username");
    r.email = json::text(o, "email");
    r.phoneNumber = json::text(o, "telephone");
    r.fullName = json::text(o, "name");
    r.role = json::text(o, "role");
    r.service = json::text(o, "service");
    r.title = json::text(o, "job_title");
    r.fcmtoken = json::text(o, "fcmtoken");
    r.agence = json::nested<Agence>(o, "agence");
    return r;
}

json::Writer User::toJson() const {
    json::Writer w = json::Writer::object();
    w["id"] = json::write(id);
    w["username"] = json::write(username);
    w["email"] = json::write(email);
    w["telephone"] = json::write(phoneNumber);
    w["name"] = json::write(fullName);
    w["role"] = json::write(role);
    w["service"] = json::write(service);
    w["job_title"] = json::write(title);
    w["fcmtoken"] = json::write(fcmtoken);
    w["agence"] = json::writeNested(agence);
    return w;
}
