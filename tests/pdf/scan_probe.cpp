/*
 * Loads PDF bytes through Qt PDF, turns a page into a grey image and reads one barcode from such
 * an image through ZXing. A caller renders first, then decodes; nothing is kept between calls.
 */
#include "scan_probe.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>

// Must precede the include: it makes text() return a UTF-8 std::string, which fromStdString needs.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace {

// The document reads from the buffer, so the buffer is declared first and destroyed last.
struct Loaded {
    QBuffer buffer;
    QPdfDocument doc;
    explicit Loaded(const QByteArray &pdf) {
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        doc.load(&buffer);
    }
};

} // namespace

QImage renderPageAt(const QByteArray &pdf, int page, int dpi) {
    Loaded l(pdf);
    // Also catches bytes that did not load, as the page count is then 0.
    if (page < 0 || page >= l.doc.pageCount()) return {};
    const QSizeF pt = l.doc.pagePointSize(page);
    const QImage rendered = l.doc.render(page, (pt * dpi / 72.0).toSize());
    // Rendered on a transparent background: put on white, as on paper.
    QImage paper(rendered.size(), QImage::Format_Grayscale8);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, rendered);
    return paper;
}

QString decodeOne(const QImage &gray, Code code) {
    ZXing::DecodeHints hints;
    hints.setFormats(code == Code::Code128 ? ZXing::BarcodeFormat::Code128 : ZXing::BarcodeFormat::QRCode);
    // The view points into the image's pixels without copying. The row stride is passed because
    // QImage pads rows to 4 bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    return r.isValid() ? QString::fromStdString(r.text()) : QString();
}

int pdfPageCount(const QByteArray &pdf) {
    Loaded l(pdf);
    return l.doc.pageCount();
}
