#pragma once
// The parcel's paper receipt: one A5 portrait page, the receipt above a dashed cut line
// and a compact copy below it.

#include "models/colis.h"
#include "models/user.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

// Fetches the company logo, then builds the receipt. Nothing when the parcel's
// `createdAt` is absent or not an ISO 8601 date-time.
QCoro::Task<std::optional<QByteArray>> generatePrintPDF(Colis colis, std::optional<User> user);

// The same document with the logo bytes already at hand (nothing or unreadable bytes:
// no logo).
std::optional<QByteArray> buildPrintPdf(const Colis &colis, const std::optional<User> &user,
                                        const std::optional<QByteArray> &logo);
