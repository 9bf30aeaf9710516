#pragma once
// Pages: a fixed single page holding one node, or a flow of nodes over as many pages as
// needed, breaking tables between rows.

#include "platform/pdf/pdf_layout.h"

#include <QByteArray>

#include <optional>

namespace pdf {

inline constexpr double kMm = 72.0 / 25.4;
inline constexpr double kCm = 72.0 / 2.54;
inline constexpr double kInch = 72.0;

struct PageFormat {
    double width = 0, height = 0; // height 0: as tall as the content (renderPage)
    Insets margins;

    static PageFormat a4() { return {21.0 * kCm, 29.7 * kCm, Insets::all(2.0 * kCm)}; }
    static PageFormat a5() { return {148 * kMm, 210 * kMm, Insets::all(2.0 * kCm)}; }
    static PageFormat letter() { return {8.5 * kInch, 11.0 * kInch, Insets::all(kInch)}; }
    // A strip of a paper roll: `widthMm` wide, cut where the content ends.
    static PageFormat roll(double widthMm, Insets margins) { return {widthMm * kMm, 0, margins}; }

    PageFormat landscape() const {
        PageFormat f = *this;
        if (f.width < f.height) std::swap(f.width, f.height);
        return f;
    }
    PageFormat portrait() const {
        PageFormat f = *this;
        if (f.width > f.height) std::swap(f.width, f.height);
        return f;
    }
    PageFormat withMargins(Insets m) const {
        PageFormat f = *this;
        f.margins = m;
        return f;
    }
    bool isLandscape() const { return height > 0 && width > height; }
    bool fitsContent() const { return height <= 0; }
    double contentWidth() const { return width - margins.horizontal(); }
    double contentHeight() const { return height - margins.vertical(); }
};

// One page whose content box holds `root` (its full width and height are offered). A
// format without height gives a page as tall as the laid-out content and the margins.
std::optional<QByteArray> renderPage(const PageFormat &format, const NodeP &root);

// Items stacked from the top margin, each moved whole to a new page when it does not fit,
// except tables, which break between rows (heading rows repeated when the table asks).
// The format has a height: a strip as tall as its content is renderPage's.
std::optional<QByteArray> renderFlow(const PageFormat &format, const Nodes &items);

} // namespace pdf
