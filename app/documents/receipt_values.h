#pragma once
// What the two parcel receipts print, each value with its fallback text.

#include "models/colis.h"
#include "models/user.h"
#include "platform/pdf/doc_text.h"

#include <QString>

#include <optional>

struct ReceiptValues {
    QString companyName;
    QString description;
    QString agencyPhone;
    QString addressLine;
    QString notice;
    QString responsible;
    QString reference;
    doc::WallTime created;
    QString senderName, senderPhone;
    QString receiverName, receiverPhone;
    QString departure;
    QString destination;
    QString destinationPhone;
    QString nature;
    QString content;
    QString count;
    QString value; // floating-point text, e.g. 25000.0
    QString fee;
};

// Whether the parcel's receipts can be built: its creation time is present and ISO 8601.
bool receiptBuildable(const Colis &colis);

// Nothing when the parcel's creation time is absent or not ISO 8601. `missing` is the
// placeholder for absent parties and nature ("-" on paper, "—" on the shared file).
std::optional<ReceiptValues> receiptValues(const Colis &colis, const std::optional<User> &user,
                                           const QString &missing);
