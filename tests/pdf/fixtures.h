/*
 * Builds records and encoded images in memory for the document tests. userJson() and colisJson()
 * assemble JSON text with optional parts spliced in; user() and colis() pass that text to read(),
 * which parses it and hands it to the type's own fromJson(). The image helpers fill a plain
 * picture with one colour and return its encoded bytes.
 */
#pragma once
// Small records for the document tests, read with the real JSON readers.

#include "models/colis.h"
#include "models/ticket.h"
#include "models/trip.h"
#include "models/user.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <simdjson.h>

#include <string>

#ifndef Q_MOC_RUN // raw JSON strings confuse moc's brace counting
namespace fx {

// There is one static parser for each T, and simdjson keeps the parsed document inside it. The
// next read of the same T overwrites that document, so no element may be kept across calls.
template <class T> T read(const std::string &js) {
    static simdjson::dom::parser parser;
    return T::fromJson(json::asObject(parser.parse(js)));
}

// A signed-in user whose agency and company carry every printed value.
inline std::string userJson(const std::string &societeExtra = {},
                            const std::string &agenceExtra = {}) {
    // A non-empty extra replaces the default fields instead of adding to them. agenceExtra must
    // end with a comma, because "citie" follows it; societeExtra must not, because the closing
    // braces follow. The company is nested in the agency, hence three braces at the end.
    return R"({"id":1,"name":"Awa Koné","telephone":"+225 07 11 22 33 44","job_title":"Chef d'agence",
      "agence":{"id":3,"name":"Agence Adjamé","city":"Abidjan",)" +
           (agenceExtra.empty()
                ? std::string(R"("address":"Adjamé, Abidjan","telephone":"+225 27 20 30 40 50",)")
                : agenceExtra) +
           R"("citie":{"id":1,"name":"Abidjan"},
      "societe":{"id":2,"name":"UTB Transport",)" +
           (societeExtra.empty()
                ? std::string(R"("description":"Colis et voyageurs","address":"Plateau, Abidjan",
                   "note_colis":"Colis gardés 30 jours.","note_voyageur":"Soyez là 30 min avant.")")
                : societeExtra) +
           "}}}";
}
inline User user() {
    return read<User>(userJson());
}

// The extra text goes after the last field, so it must start with a comma, as in ,"motif":"x".
inline std::string colisJson(const std::string &extra = {}) {
    return R"({"id":9,"reference":"COL-0042","nature":"Carton","contenu":"Habits","nombre":3,
      "valeur":25000,"tarif":2000,"statut":"partially_sent","created_at":"2025-03-05T14:30:00.000000Z",
      "expediteur":{"name":"Kofi Mensah","telephone":"0102030405"},
      "destinataire":{"name":"Aicha Traore","telephone":"0706050403"},
      "agence_depart":{"name":"Agence Adjamé","city":"Abidjan"},
      "agence_destination":{"id":5,"name":"Agence Bouaké","telephone":"+225 31 00 00 00"})" +
           extra + "}";
}
inline Colis colis(const std::string &extra = {}) {
    return read<Colis>(colisJson(extra));
}

inline QByteArray pngLogo(int w = 60, int h = 40) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(0x1A, 0x3A, 0x6B));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

// The format is a Qt name such as "PNG" or "JPG". If Qt has no writer for it, save() fails and the
// result is empty.
inline QByteArray imageBytes(const char *format) {
    QImage img(30, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

} // namespace fx
#endif
