#pragma once
// Barcodes drawn as vectors: the bars (or QR modules) libzint encodes, painted as filled
// rectangles, so that they print sharp at any printer resolution.
#include "platform/pdf/pdf_layout.h"

#include <QString>

#include <optional>
#include <vector>

namespace pdf {

// One encoded symbol, in modules (the narrowest bar is 1 wide).
struct Symbol {
    struct Bar {
        double x, y, w, h;
    };
    std::vector<Bar> bars;
    double width = 0;  // modules, quiet zones left out
    double height = 0; // modules
};

enum class Symbology { Code128, QrCode };

// Nothing when the data cannot be encoded in that symbology.
std::optional<Symbol> encode(Symbology symbology, const QString &data);

// The symbol as a layout node: each module `module` points wide, or narrower where the
// width given is less; a linear code is `height` points tall, a QR code square. Nothing
// when the data cannot be encoded. `grain`: a printer dot in points; modules are then
// whole dots and the symbol starts on a dot of the page (0: anywhere).
NodeP barcode(Symbology symbology, const QString &data, double module, double height = 0,
              double grain = 0);

} // namespace pdf
