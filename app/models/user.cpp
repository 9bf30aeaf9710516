/*
 * Converts a user from JSON and back, with the agency as a nested record. Several members are
 * named differently from their keys: phoneNumber is "telephone", fullName is "name", title is
 * "job_title" and timeZone is "fuseau_horaire". Both directions must use the same keys for a saved
 * user to be read back whole.
 */
#include "models/user.h"

User User::fromJson(json::Object o) { return json::record<User>(o); }

void User::read(User &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "username") {
            r.username = json::textOf(v, k);
        } else if (k == "email") {
            r.email = json::textOf(v, k);
        } else if (k == "telephone") {
            r.phoneNumber = json::textOf(v, k);
        } else if (k == "name") {
            r.fullName = json::textOf(v, k);
        } else if (k == "role") {
            r.role = json::textOf(v, k);
        } else if (k == "service") {
            r.service = json::textOf(v, k);
        } else if (k == "job_title") {
            r.title = json::textOf(v, k);
        } else if (k == "fcmtoken") {
            r.fcmtoken = json::textOf(v, k);
        } else if (k == "agence") {
            json::readNested(r.agence, v);
        } else if (k == "fuseau_horaire") {
            r.timeZone = json::textOf(v, k);
        }
    }
}

// Sets every field, empty ones included, so a field added to the struct needs a line here and a
// branch in read() to survive a round trip.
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
    w["fuseau_horaire"] = json::write(timeZone);
    return w;
}
