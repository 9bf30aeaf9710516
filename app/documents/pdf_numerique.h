#pragma once
// The parcel's shareable receipt: one A5 page printed to the edges, with a navy header,
// an orange reference band, the parcel's sections and a navy footer.

#include "models/colis.h"
#include "models/user.h"

#include <QByteArray>

#include <optional>

// Nothing when the parcel's `createdAt` is absent or not an ISO 8601 date-time. `logo`:
// the bytes of the company logo (documentLogoPath); nothing or unreadable bytes print none.
// `codeRetrait`: the pickup code, known only right after registration; written below
// the reference when given. `duplicata`: the receipt's share number; from 2 on, the body
// carries "DUPLICATA" in large letters and the reference band "DUPLICATA n° <number>"
// (0 and 1: the original).
std::optional<QByteArray> buildSharePdf(const Colis &colis, const std::optional<User> &user,
                                        const std::optional<QByteArray> &logo,
                                        const std::optional<QString> &codeRetrait = std::nullopt,
                                        int duplicata = 0);
