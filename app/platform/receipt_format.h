#pragma once
// The paper the printed receipts are laid out for: the A5 sheet, or a thermal roll
// 80 mm or 58 mm wide.

#include <QString>

#include <optional>

enum class ReceiptFormat { A5, Roll80, Roll58 };

// "a5", "80", "58": the form kept in the settings and read from OVRA_RECEIPT_FORMAT.
QString receiptFormatKey(ReceiptFormat format);
// Nothing for any other text (case and surrounding blanks do not matter; "80mm" and
// "80 mm" read as "80").
std::optional<ReceiptFormat> receiptFormatFromKey(const QString &key);
// As the clerk sees it: "A5", "80 mm", "58 mm".
QString receiptFormatLabel(ReceiptFormat format);
