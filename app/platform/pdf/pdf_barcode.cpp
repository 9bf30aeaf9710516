#include "platform/pdf/pdf_barcode.h"

#include <zint.h>

#include <cmath>
#include <memory>

namespace pdf {

namespace {

constexpr double kQuietModules = 10;

struct ZintDelete {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

class Barcode : public Node {
public:
    Barcode(Symbol symbol, double module, double height, double grain)
        : m_symbol(std::move(symbol)), m_module(module), m_height(height), m_grain(grain) {}
    Size layout(const Constraints &c) override {
        // Narrower modules rather than bars cut off by a narrow cell, keeping the quiet
        // zones a scanner needs (10 modules each side of a linear code).
        m_fitted = std::min(m_module, c.maxW / (m_symbol.width + 2 * kQuietModules));
        // Whole printer dots, so that every bar and space of one width prints alike.
        if (m_grain > 0 && m_fitted >= m_grain) m_fitted = std::floor(m_fitted / m_grain + 1e-9) * m_grain;
        size = {std::max(c.minW, m_symbol.width * m_fitted), paintedHeight()};
        return size;
    }
    void paint(Canvas &canvas, double x, double y) const override {
        // Centred in the width it was given, on the dot grid when there is one; bars are
        // black on the page's white.
        double left = x + (size.w - m_symbol.width * m_fitted) / 2;
        if (m_grain > 0) left = std::round(left / m_grain) * m_grain;
        const double yScale = paintedHeight() / m_symbol.height;
        // On the dot grid a bar's edges fall on dot edges, and a printer (as a renderer)
        // blackens the dot beyond each edge too: the bars of a linear code give up a
        // quarter dot each side so that they print at their width.
        const double trim = m_grain > 0 && m_height > 0 ? m_grain / 4 : 0;
        for (const Symbol::Bar &b : m_symbol.bars)
            canvas.rect(left + b.x * m_fitted + trim, y + b.y * yScale, b.w * m_fitted - 2 * trim, b.h * yScale,
                        kBlack, std::nullopt, 0);
    }
    double intrinsicWidth() const override { return m_symbol.width * m_module; }

private:
    double paintedHeight() const { return m_height > 0 ? m_height : m_symbol.height * m_fitted; }
    Symbol m_symbol;
    double m_module, m_height, m_grain;
    double m_fitted = m_module;
};

} // namespace

std::optional<Symbol> encode(Symbology symbology, const QString &data) {
    std::unique_ptr<zint_symbol, ZintDelete> s(ZBarcode_Create());
    if (!s || data.isEmpty()) return std::nullopt;
    s->symbology = symbology == Symbology::Code128 ? BARCODE_CODE128 : BARCODE_QRCODE;
    s->input_mode = UNICODE_MODE;
    s->show_hrt = 0; // the text in clear is the document's own
    s->whitespace_width = 0;
    s->whitespace_height = 0;
    s->border_width = 0;
    s->scale = 1;
    if (symbology == Symbology::QrCode) s->option_1 = 2; // error correction M
    const QByteArray utf8 = data.toUtf8();
    if (ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size())) >=
        ZINT_ERROR)
        return std::nullopt;
    if (ZBarcode_Buffer_Vector(s.get(), 0) >= ZINT_ERROR || !s->vector || s->width <= 0) return std::nullopt;
    // The vector's units are some multiple of a module: brought back to modules.
    const double unit = s->vector->width / s->width;
    if (unit <= 0) return std::nullopt;
    Symbol out;
    out.width = s->width;
    out.height = s->vector->height / unit;
    for (const zint_vector_rect *r = s->vector->rectangles; r; r = r->next)
        out.bars.push_back({r->x / unit, r->y / unit, r->width / unit, r->height / unit});
    if (out.bars.empty() || out.height <= 0) return std::nullopt;
    return out;
}

NodeP barcode(Symbology symbology, const QString &data, double module, double height, double grain) {
    std::optional<Symbol> symbol = encode(symbology, data);
    if (!symbol) return nullptr;
    return std::make_shared<Barcode>(std::move(*symbol), module, symbology == Symbology::QrCode ? 0 : height,
                                     grain);
}

} // namespace pdf
