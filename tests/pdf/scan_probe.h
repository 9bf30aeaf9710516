#pragma once
// Reading printed codes back as a scanner would: a PDF page rendered at a printer's
// resolution, on white, then decoded with zxing-cpp.
#include <QByteArray>
#include <QImage>
#include <QStringList>

enum class Code { Code128, QrCode };

// The page (0-based) rendered at `dpi` as 8-bit grey on white; a null image when the
// bytes do not load.
QImage renderPageAt(const QByteArray &pdf, int page, int dpi);
// The code of that kind found in the image, as text; empty when none reads. (One code
// per image: zxing-cpp 1.4 cannot be trusted with several linear codes at once.)
QString decodeOne(const QImage &gray, Code code);
int pdfPageCount(const QByteArray &pdf);
