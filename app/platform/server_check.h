#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

class QNetworkAccessManager;

// Whether an address is an Ovra server: GET <address>/healthz answers 200 with
// {"status":"ok"}.
enum class ServerCheck {
    Ok,
    Refused,     // not https, nor http on a loopback host
    NoServer,    // no answer in time, or not that answer
    Certificate, // the TLS handshake failed on the certificate
};

QCoro::Task<ServerCheck> checkServer(QNetworkAccessManager *nam, QString address,
                                     std::chrono::milliseconds timeout);
