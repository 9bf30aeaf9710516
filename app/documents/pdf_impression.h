#pragma once
// The parcel's paper receipt: one A5 portrait page, the receipt above a dashed cut line
// and a compact copy below it; or the same in one narrow column on a thermal roll.

#include "models/colis.h"
#include "models/user.h"
#include "platform/receipt_format.h"

#include <QByteArray>

#include <optional>

// Nothing when the parcel's `createdAt` is absent or not an ISO 8601 date-time. `logo`:
// the bytes of the company logo (documentLogoPath); nothing or unreadable bytes print none.
// `codeRetrait`: the pickup code, known only right after registration; printed on the
// sender's part below the reference, never on the part that travels with the parcel.
// `format`: the A5 page, or a strip of an 80 mm or 58 mm roll as long as its content.
// `duplicata`: the receipt's print number; from 2 on, both parts carry "DUPLICATA" in
// large letters and "DUPLICATA n° <number>" by the reference (0 and 1: the original).
std::optional<QByteArray> buildPrintPdf(const Colis &colis, const std::optional<User> &user,
                                        const std::optional<QByteArray> &logo,
                                        const std::optional<QString> &codeRetrait = std::nullopt,
                                        ReceiptFormat format = ReceiptFormat::A5,
                                        int duplicata = 0);
