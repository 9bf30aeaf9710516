#include "documents/roll_layout.h"

using namespace pdf;

namespace roll {

Paper paper(ReceiptFormat format) {
    // Printed widths of 72 mm and 48 mm centred on the paper; the top and bottom margins
    // are small, the printer feeds on to its cutter anyway.
    if (format == ReceiptFormat::Roll58)
        return {PageFormat::roll(58, Insets::symmetric(5 * kMm, 3 * kMm)), 40, 2 * kDot, 30,
                8 * kDot};
    return {PageFormat::roll(80, Insets::symmetric(4 * kMm, 3 * kMm)), 52, 3 * kDot, 36, 9 * kDot};
}

TextStyle style(double size, bool bold, Color color) {
    // Lines a little apart: wrapped values stay readable on the narrow column.
    return TextStyle{size, bold, color, 0, size * 0.2};
}

QString unbroken(QString text) {
    text.replace(QLatin1Char(' '), QChar(0x00A0));
    return text;
}

QString keepNumbers(QString text) {
    for (qsizetype i = 1; i + 1 < text.size(); ++i)
        if (text[i] == QLatin1Char(' ') && text[i - 1].isDigit() && text[i + 1].isDigit())
            text[i] = QChar(0x00A0);
    return text;
}

NodeP centred(const QString &t, const TextStyle &s) {
    return text(t, s, TextAlign::Center);
}

NodeP field(const QString &label, const QString &value, double valueSize) {
    return rich({{label, style(kBody)}, {value, style(valueSize, true)}});
}

NodeP logo(const std::optional<QByteArray> &bytes, const Paper &paper) {
    if (!bytes) return nullptr;
    const std::optional<PdfImage> img = PdfImage::fromBytes(*bytes);
    if (!img || img->pixelWidth() <= 0 || img->pixelHeight() <= 0) return nullptr;
    // The box takes the logo's own proportions, so a wide logo leaves no blank band.
    const double ratio = img->pixelWidth() / img->pixelHeight();
    const double w = std::min(paper.page.contentWidth(), paper.logoHeight * ratio);
    return align(image(*img, w, w / ratio), CrossAlign::Center);
}

NodeP dashes() {
    // The last dash may start at the band's end: the band stops a dash short of the column.
    return padding({0, 0, 4, 0}, dashedBand(10, 4, 8, 0.8, kBlack));
}

NodeP rule() {
    return pdf::rule(0.8, kBlack, 10);
}

std::optional<QByteArray> render(const Paper &paper, Nodes items) {
    std::erase(items, nullptr);
    return renderPage(paper.page, column(std::move(items), CrossAlign::Stretch));
}

} // namespace roll
