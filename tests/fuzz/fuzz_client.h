#pragma once
// Runs the endpoint functions against replies made from fuzz input: a network
// access manager whose replies are finished at once, with the status, content
// type and body given.

#include "models/api_response.h"

#include <QByteArray>
#include <QCoroTask>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Once per process: the application object, a session store in a temporary folder
// and the manager that answers every request with the next reply.
void setUp();
void nextReply(int status, QByteArray contentType, QByteArray body);

ApiResponse wait(QCoro::Task<ApiResponse> task);
// Lets the replies of the calls just made go.
void settle();

// Invariants of every call's result; aborts (a finding) when one is broken.
void checkResult(const ApiResponse &r);
void require(bool condition, const char *what);

inline QByteArray bytes(const uint8_t *data, size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzz
