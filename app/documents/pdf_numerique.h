#pragma once
// The parcel's shareable receipt: one A5 page printed to the edges, with a navy header,
// an orange reference band, the parcel's sections and a navy footer.

#include "models/colis.h"
#include "models/user.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// Fetches the company logo, then builds the receipt. Nothing when the parcel's
// `createdAt` is absent or not an ISO 8601 date-time.
QCoro::Task<std::optional<QByteArray>> generateSharePDF(Colis colis, std::optional<User> user);

std::optional<QByteArray> buildSharePdf(const Colis &colis, const std::optional<User> &user,
                                        const std::optional<QByteArray> &logo);
