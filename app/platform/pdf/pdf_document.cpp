/*
 * Places laid-out nodes on pages and returns the PDF's bytes, or nothing when the canvas cannot
 * save. A single page lays its node out before the page is added, because the page's height may
 * come from it. A flow adds its first page at once and moves a cursor down it, measuring each item
 * before choosing its place.
 */
#include "platform/pdf/pdf_document.h"

namespace pdf {

std::optional<QByteArray> renderPage(const PageFormat &f, const NodeP &root) {
    Canvas canvas;
    const double maxH = f.fitsContent() ? kInf : f.contentHeight();
    const Size s = root->layout({f.contentWidth(), f.contentWidth(), maxH});
    canvas.addPage(f.width, f.fitsContent() ? s.h + f.margins.vertical() : f.height);
    root->paint(canvas, f.margins.left, f.margins.top);
    return canvas.save();
}

std::optional<QByteArray> renderFlow(const PageFormat &f, const Nodes &items) {
    Canvas canvas;
    canvas.addPage(f.width, f.height);
    const double top = f.margins.top, bottom = f.height - f.margins.bottom;
    const double x = f.margins.left, cw = f.contentWidth();
    double y = top;
    auto newPage = [&] {
        canvas.addPage(f.width, f.height);
        y = top;
    };
    for (const NodeP &item : items) {
        if (auto *t = dynamic_cast<Table *>(item.get())) {
            t->layout({0, cw, kInf});
            const int heads = std::min(t->headerRows(), t->rowCount());
            double headH = 0;
            std::vector<int> headRows;
            for (int i = 0; i < heads; ++i) {
                headH += t->rowHeight(i);
                headRows.push_back(i);
            }
            // Heading rows never stand alone at the foot of a page.
            double firstH = headH + (t->rowCount() > heads ? t->rowHeight(heads) : 0);
            // With `y > top` a block taller than a page does not ask for another page when it
            // already stands at the top of one; it is painted there.
            if (y + firstH > bottom && y > top) newPage();
            std::vector<int> frag;
            // Rows are gathered first and painted together when the fragment ends: fragY is its
            // top, while y runs ahead to the next row.
            double fragY = y;
            int bodyInFrag = 0;
            for (int i = 0; i < t->rowCount(); ++i) {
                const double h = t->rowHeight(i);
                const bool isHead = i < heads;
                // A page takes at least one body row before it breaks, so a row taller than the
                // page cannot leave heading rows alone.
                if (!isHead && y + h > bottom && bodyInFrag > 0) {
                    t->paintRows(canvas, x, fragY, frag);
                    newPage();
                    frag.clear();
                    bodyInFrag = 0;
                    fragY = y;
                    if (t->repeatHeader()) {
                        frag = headRows;
                        y += headH;
                    }
                }
                frag.push_back(i);
                if (!isHead) ++bodyInFrag;
                y += h;
            }
            t->paintRows(canvas, x, fragY, frag);
            continue;
        }
        Size s = item->layout({0, cw, kInf});
        if (y + s.h > bottom && y > top) newPage();
        item->paint(canvas, x, y);
        y += s.h;
    }
    return canvas.save();
}

} // namespace pdf
