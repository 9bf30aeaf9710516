/*
 * Converts a receipt format to its stored key, back from typed text, and to its display label.
 * Every key written by receiptFormatKey() is read back by receiptFormatFromKey() as the same
 * format.
 */
#include "platform/receipt_format.h"

QString receiptFormatKey(ReceiptFormat format) {
    switch (format) {
    case ReceiptFormat::Roll80:
        return QStringLiteral("80");
    case ReceiptFormat::Roll58:
        return QStringLiteral("58");
    case ReceiptFormat::A5:
        break;
    }
    // A5 leaves the switch to end here, so every path returns a text.
    return QStringLiteral("a5");
}

std::optional<ReceiptFormat> receiptFormatFromKey(const QString &key) {
    QString k = key.trimmed().toLower();
    k.remove(QLatin1Char(' '));
    // " 80 MM " is "80mm" by now and becomes "80".
    if (k.endsWith(QLatin1String("mm"))) k.chop(2);
    if (k == QLatin1String("a5")) return ReceiptFormat::A5;
    if (k == QLatin1String("80")) return ReceiptFormat::Roll80;
    if (k == QLatin1String("58")) return ReceiptFormat::Roll58;
    return std::nullopt;
}

QString receiptFormatLabel(ReceiptFormat format) {
    switch (format) {
    case ReceiptFormat::Roll80:
        return QStringLiteral("80 mm");
    case ReceiptFormat::Roll58:
        return QStringLiteral("58 mm");
    case ReceiptFormat::A5:
        break;
    }
    return QStringLiteral("A5");
}
