#pragma once
// What the receipts printed on a thermal roll share: the strip's page (as tall as its
// content), the text sizes and the building blocks of one narrow column.

#include "platform/pdf/pdf_document.h"
#include "platform/receipt_format.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace roll {

// At 9 pt a line of Helvetica holds about 48 characters of French on 80 mm paper
// (72 mm printed) and 32 on 58 mm (48 mm printed), as a thermal printer's own font.
inline constexpr double kBody = 9;
inline constexpr double kSmall = 8;
inline constexpr double kTitle = 12;

// A printer dot at 203 dpi, the usual thermal resolution: bars and modules are whole
// dots so that no bar prints a dot narrower or wider than its neighbours.
inline constexpr double kDot = 72.0 / 203.0;

struct Paper {
    pdf::PageFormat page;
    double logoHeight; // the logo's height at most; never wider than the column
    double barModule;  // Code 128
    double barHeight;
    double qrModule;
};

// The roll's paper; an A5 format gives the 80 mm roll (the A5 documents have their own).
Paper paper(ReceiptFormat format);

pdf::TextStyle style(double size = kBody, bool bold = false, pdf::Color color = pdf::kBlack);
// The text with no-break spaces, so that a telephone number is never split over lines.
QString unbroken(QString text);
// Blanks between digits made no-break ("50 000 FCFA" stays on one line).
QString keepNumbers(QString text);
pdf::NodeP centred(const QString &text, const pdf::TextStyle &style);
// The label, then the value in bold, wrapping under them when the line is full.
pdf::NodeP field(const QString &label, const QString &value, double valueSize = kBody);
// The logo fitted to the column's width and the paper's logo height, centred; nothing
// without readable bytes.
pdf::NodeP logo(const std::optional<QByteArray> &bytes, const Paper &paper);
// The cut line: dashes across the column.
pdf::NodeP dashes();
pdf::NodeP rule();

// The strip: the items stacked in one column the width of the printed area.
std::optional<QByteArray> render(const Paper &paper, pdf::Nodes items);

} // namespace roll
