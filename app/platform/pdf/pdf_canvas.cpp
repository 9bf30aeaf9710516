/*
 * Turns drawing calls given in points, with y growing downwards, into libharu page operators, and
 * measures text with the same fonts it draws. The shaper cuts text into runs of one font whose
 * bytes are already in that font's encoding, and the text calls draw such a run without looking at
 * its characters again. Drawing goes to the page added last; before a page exists the drawing
 * calls return without effect. Errors from libharu set one flag, which the calls do not report
 * themselves: saving gives nothing once it is set, or when no page was added.
 */
#include "platform/pdf/pdf_canvas.h"

#include "platform/pdf/tounicode.h"

#include "platform/pdf/winansi.h"

#include <QBuffer>
#include <QImageReader>

#include <hpdf.h>

#include <array>
#include <cmath>

namespace pdf {

namespace {

constexpr const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct ErrorSink {
    bool failed = false;
};

// Keeps only the fact that something failed, not the codes. `user` is the pointer given to
// HPDF_New, so the sink must live as long as the document.
void onHpdfError(HPDF_STATUS, HPDF_STATUS, void *user) {
    static_cast<ErrorSink *>(user)->failed = true;
}

// Glyph widths (per 1000 units of size): Helvetica per WinAnsi byte, DejaVu per code
// point, read once from libharu's own metrics.
class Metrics {
public:
    // Built at the first measurement and kept for the rest of the run, so the document used for
    // measuring is opened once.
    static Metrics &get() {
        static Metrics m;
        return m;
    }
    double helvetica(bool bold, unsigned char b) const { return m_helv[bold ? 1 : 0][b]; }
    // Asks libharu once per weight and code point, then answers from the cache. Without the font
    // the width is 0, and that 0 is cached too.
    double dejavu(bool bold, char32_t cp) {
        auto &cache = m_uni[bold ? 1 : 0];
        auto it = cache.constFind(cp);
        if (it != cache.constEnd()) return *it;
        double w = 0;
        if (HPDF_Font f = dejavuFont(bold)) w = HPDF_Font_GetUnicodeWidth(f, HPDF_UNICODE(cp));
        cache.insert(cp, w);
        return w;
    }

private:
    // Reads the 256 widths of both weights at once, which makes helvetica() a plain table lookup.
    // A font that cannot be had leaves zeros in its table.
    Metrics() {
        m_doc = HPDF_New(onHpdfError, &m_sink);
        for (int bold = 0; bold < 2; ++bold) {
            HPDF_Font f =
                HPDF_GetFont(m_doc, bold ? "Helvetica-Bold" : "Helvetica", "WinAnsiEncoding");
            for (int b = 0; b < 256; ++b) {
                HPDF_BYTE c = HPDF_BYTE(b);
                m_helv[bold][b] = f ? HPDF_Font_TextWidth(f, &c, 1).width : 0;
            }
        }
    }
    // `f` is a reference into m_dv, so assigning it is what keeps the handle for the next call.
    // After a failed load it stays null and a later call tries again.
    HPDF_Font dejavuFont(bool bold) {
        HPDF_Font &f = m_dv[bold ? 1 : 0];
        if (!f) {
            // The "UTF-8" encoding asked for below is unknown to a libharu document until this
            // call has been made on it.
            if (!m_utf) {
                HPDF_UseUTFEncodings(m_doc);
                m_utf = true;
            }
            const char *name =
                HPDF_LoadTTFontFromFile(m_doc, bold ? kDejaVuBold : kDejaVu, HPDF_TRUE);
            if (name) f = HPDF_GetFont(m_doc, name, "UTF-8");
        }
        return f;
    }
    // Apart from any canvas's own sink: trouble while measuring here does not mark a document
    // being drawn as failed.
    ErrorSink m_sink;
    HPDF_Doc m_doc = nullptr;
    bool m_utf = false;
    std::array<std::array<double, 256>, 2> m_helv{};
    HPDF_Font m_dv[2] = {nullptr, nullptr};
    QHash<char32_t, double> m_uni[2];
};

// Appends one code point as one to four bytes, six bits to each continuation byte. U+0142 takes
// the two-byte branch: 0xC0 | 5 and 0x80 | 2, that is C5 82.
void appendUtf8(QByteArray &out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

// Goes through the text once, closing the current run whenever the next character needs the other
// font. Runs keep the order of the text, so drawing them side by side gives the whole: "5 ≤ 7"
// becomes "5 " in Helvetica, "≤" in DejaVu and " 7" in Helvetica. Empty text, or text of nothing
// but dropped control characters, gives no runs.
std::vector<Piece> TextShaper::shape(QStringView text, const TextStyle &style) {
    std::vector<Piece> out;
    Metrics &m = Metrics::get();
    const double k = style.size / 1000.0;
    Piece cur;
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        // A surrogate pair is one character: it is joined before the font is chosen and the width
        // looked up, and the extra step of `i` passes over its second half.
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        // Must come before the control character test, which would drop the tab and join the words
        // on either side of it.
        if (cp == '\t') cp = ' ';
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue; // control characters
        auto byte = toWinAnsi(cp);
        const bool uni = !byte;
        if (open && cur.unicode != uni) {
            out.push_back(std::move(cur));
            // Moving from `cur` leaves its width and character count as they were, so a fresh
            // Piece is needed or the next run would start with the old width.
            cur = Piece{};
            open = false;
        }
        if (!open) {
            cur.unicode = uni;
            open = true;
        }
        double w;
        if (uni) {
            appendUtf8(cur.bytes, cp);
            w = m.dejavu(style.bold, cp);
        } else {
            cur.bytes.append(char(*byte));
            w = m.helvetica(style.bold, *byte);
        }
        // A glyph 556 units wide at size 12 adds 556 * 0.012 = 6.672 points. Spacing is added
        // after the last character too, as PDF character spacing moves the pen, so the next run
        // starts at the right place.
        cur.width += w * k + style.letterSpacing;
        ++cur.chars;
    }
    if (open) out.push_back(std::move(cur));
    return out;
}

// Shapes the text anew on each call and keeps nothing; a caller that needs the runs as well does
// better to add up their widths.
double TextShaper::width(QStringView text, const TextStyle &style) {
    double w = 0;
    for (const Piece &p : shape(text, style))
        w += p.width;
    return w;
}

std::optional<PdfImage> PdfImage::fromBytes(const QByteArray &bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    PdfImage img;
    // Asked while the device still stands at its start, since the format is found from the
    // content.
    img.m_format = reader.format().toLower();
    if (!reader.read(&img.m_image) || img.m_image.isNull()) return std::nullopt;
    // The encoded bytes stay beside the decoded pixels: Canvas::image() hands JPEG and PNG bytes
    // to libharu as they are, and uses their address to recognise an image it has already loaded.
    img.m_bytes = bytes;
    return img;
}

// Holds the libharu types, so that the header need not include hpdf.h. The page, font and image
// handles belong to `doc` and end with it; they mean nothing to another document.
struct Canvas::State {
    ErrorSink sink;
    HPDF_Doc doc = nullptr;
    HPDF_Page page = nullptr;
    // Indexed by [unicode][bold]; null until font() first needs that one.
    HPDF_Font fonts[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    bool utf = false;
    // Keyed by the address of the encoded bytes, so an image drawn on many pages is embedded once.
    // An address stands for one image only while its bytes live, so images must outlive the
    // drawing of the document.
    QHash<const void *, HPDF_Image> images;
    // Last state set on the page, to skip repeated operators.
    HPDF_Font curFont = nullptr;
    double curSize = -1, curSpacing = 0;
};

Canvas::Canvas() : m_state(std::make_unique<State>()) {
    // The sink's address stays good because State is on the heap, and the destructor frees the
    // document before State goes.
    m_state->doc = HPDF_New(onHpdfError, &m_state->sink);
    // Without a document no page can be added, so drawing does nothing and save() gives nothing.
    if (!m_state->doc) {
        m_state->sink.failed = true;
        return;
    }
    HPDF_SetCompressionMode(m_state->doc, HPDF_COMP_ALL);
}

Canvas::~Canvas() {
    if (m_state->doc) HPDF_Free(m_state->doc);
}

// Makes the new page the target of later drawing; there is no way back to an earlier one. If
// libharu gives no page, none is current, so what follows is dropped instead of landing on the
// page before. m_pageH must match the current page, as the drawing calls subtract from it to turn
// y around.
void Canvas::addPage(double width, double height) {
    if (!m_state->doc) return;
    m_state->page = HPDF_AddPage(m_state->doc);
    if (!m_state->page) return;
    HPDF_Page_SetWidth(m_state->page, HPDF_REAL(width));
    HPDF_Page_SetHeight(m_state->page, HPDF_REAL(height));
    m_pageW = width;
    m_pageH = height;
    m_state->curFont = nullptr;
    m_state->curSize = -1;
    m_state->curSpacing = 0;
    ++m_pages;
}

// Returns a plain pointer to keep HPDF_Font out of the header; the text calls cast it back. Null
// means the font could not be loaded, and they then draw nothing.
void *Canvas::font(bool unicode, bool bold) {
    HPDF_Font &f = m_state->fonts[unicode ? 1 : 0][bold ? 1 : 0];
    if (f) return f;
    if (!unicode) {
        f = HPDF_GetFont(m_state->doc, bold ? "Helvetica-Bold" : "Helvetica", "WinAnsiEncoding");
    } else {
        if (!m_state->utf) {
            HPDF_UseUTFEncodings(m_state->doc);
            m_state->utf = true;
        }
        const char *name =
            HPDF_LoadTTFontFromFile(m_state->doc, bold ? kDejaVuBold : kDejaVu, HPDF_TRUE);
        if (name) f = HPDF_GetFont(m_state->doc, name, "UTF-8");
    }
    return f;
}

void Canvas::text(double x, double baseline, const Piece &piece, const TextStyle &style) {
    HPDF_Page p = m_state->page;
    if (!p || piece.bytes.isEmpty()) return;
    auto f = static_cast<HPDF_Font>(font(piece.unicode, style.bold));
    if (!f) return;
    HPDF_Page_BeginText(p);
    HPDF_Page_SetFontAndSize(p, f, HPDF_REAL(style.size));
    if (style.letterSpacing != 0) HPDF_Page_SetCharSpace(p, HPDF_REAL(style.letterSpacing));
    HPDF_Page_SetRGBFill(p, HPDF_REAL(style.color.r), HPDF_REAL(style.color.g),
                         HPDF_REAL(style.color.b));
    QByteArray z = piece.bytes; // libharu wants a NUL-terminated string
    // PDF measures y upwards from the bottom edge: on a page 800 high a baseline at 100 is written
    // as 700.
    HPDF_Page_TextOut(p, HPDF_REAL(x), HPDF_REAL(m_pageH - baseline), z.constData());
    // Character spacing is graphics state that outlasts the text object, so without this the next
    // text that asks for no spacing would inherit it.
    if (style.letterSpacing != 0) HPDF_Page_SetCharSpace(p, 0);
    HPDF_Page_EndText(p);
}

void Canvas::outlinedText(double x, double baseline, const Piece &piece, const TextStyle &style,
                          double lineWidth, double angle) {
    HPDF_Page p = m_state->page;
    if (!p || piece.bytes.isEmpty() || lineWidth <= 0) return;
    auto f = static_cast<HPDF_Font>(font(piece.unicode, style.bold));
    if (!f) return;
    const double a = angle * M_PI / 180.0;
    const auto c = HPDF_REAL(std::cos(a)), s = HPDF_REAL(std::sin(a));
    // The stroke colour, width and rendering mode stay inside this save.
    HPDF_Page_GSave(p);
    HPDF_Page_SetRGBStroke(p, HPDF_REAL(style.color.r), HPDF_REAL(style.color.g),
                           HPDF_REAL(style.color.b));
    HPDF_Page_SetLineWidth(p, HPDF_REAL(lineWidth));
    HPDF_Page_BeginText(p);
    HPDF_Page_SetFontAndSize(p, f, HPDF_REAL(style.size));
    if (style.letterSpacing != 0) HPDF_Page_SetCharSpace(p, HPDF_REAL(style.letterSpacing));
    HPDF_Page_SetTextRenderingMode(p, HPDF_STROKE);
    // The matrix turns the writing direction counterclockwise and moves the start of the baseline
    // to (x, baseline). At 90 degrees c is 0 and s is 1, so the text runs straight up the page.
    HPDF_Page_SetTextMatrix(p, c, s, -s, c, HPDF_REAL(x), HPDF_REAL(m_pageH - baseline));
    QByteArray z = piece.bytes;
    HPDF_Page_ShowText(p, z.constData());
    HPDF_Page_SetTextRenderingMode(p, HPDF_FILL);
    if (style.letterSpacing != 0) HPDF_Page_SetCharSpace(p, 0);
    HPDF_Page_EndText(p);
    HPDF_Page_GRestore(p);
}

namespace {
// Goes counterclockwise from the lower left corner, a straight edge and then a curve for each
// corner. The radius is held to half the shorter side so that opposite corners meet instead of
// crossing: a 40 by 10 box asked for radius 8 gets 5.
void roundedPath(HPDF_Page p, double x, double y, double w, double h, double r) {
    // y is the bottom edge here (PDF space).
    r = std::min({r, w / 2, h / 2});
    // Control points this far along the tangents make one cubic curve follow a quarter circle
    // closely.
    const double k = r * 0.5523;
    HPDF_Page_MoveTo(p, HPDF_REAL(x + r), HPDF_REAL(y));
    HPDF_Page_LineTo(p, HPDF_REAL(x + w - r), HPDF_REAL(y));
    HPDF_Page_CurveTo(p, HPDF_REAL(x + w - r + k), HPDF_REAL(y), HPDF_REAL(x + w),
                      HPDF_REAL(y + r - k), HPDF_REAL(x + w), HPDF_REAL(y + r));
    HPDF_Page_LineTo(p, HPDF_REAL(x + w), HPDF_REAL(y + h - r));
    HPDF_Page_CurveTo(p, HPDF_REAL(x + w), HPDF_REAL(y + h - r + k), HPDF_REAL(x + w - r + k),
                      HPDF_REAL(y + h), HPDF_REAL(x + w - r), HPDF_REAL(y + h));
    HPDF_Page_LineTo(p, HPDF_REAL(x + r), HPDF_REAL(y + h));
    HPDF_Page_CurveTo(p, HPDF_REAL(x + r - k), HPDF_REAL(y + h), HPDF_REAL(x),
                      HPDF_REAL(y + h - r + k), HPDF_REAL(x), HPDF_REAL(y + h - r));
    HPDF_Page_LineTo(p, HPDF_REAL(x), HPDF_REAL(y + r));
    HPDF_Page_CurveTo(p, HPDF_REAL(x), HPDF_REAL(y + r - k), HPDF_REAL(x + r - k), HPDF_REAL(y),
                      HPDF_REAL(x + r), HPDF_REAL(y));
    HPDF_Page_ClosePath(p);
}
} // namespace

void Canvas::rect(double x, double y, double w, double h, std::optional<Color> fill,
                  std::optional<Color> stroke, double strokeWidth, double radius) {
    HPDF_Page p = m_state->page;
    if (!p || w <= 0 || h <= 0 || (!fill && !stroke)) return;
    const double py = m_pageH - y - h;
    // Built separately for fill and stroke, since painting a path uses it up and the stroke runs
    // further in. The radius shrinks by the same inset, which leaves the outer edge of the outline
    // with the radius asked for.
    auto path = [&](double inset) {
        if (radius > 0)
            roundedPath(p, x + inset, py + inset, w - 2 * inset, h - 2 * inset, radius - inset);
        else
            HPDF_Page_Rectangle(p, HPDF_REAL(x + inset), HPDF_REAL(py + inset),
                                HPDF_REAL(w - 2 * inset), HPDF_REAL(h - 2 * inset));
    };
    if (fill) {
        HPDF_Page_SetRGBFill(p, HPDF_REAL(fill->r), HPDF_REAL(fill->g), HPDF_REAL(fill->b));
        path(0);
        HPDF_Page_Fill(p);
    }
    if (stroke && strokeWidth > 0) {
        HPDF_Page_SetRGBStroke(p, HPDF_REAL(stroke->r), HPDF_REAL(stroke->g), HPDF_REAL(stroke->b));
        HPDF_Page_SetLineWidth(p, HPDF_REAL(strokeWidth));
        // The outline stays inside the box.
        path(strokeWidth / 2);
        HPDF_Page_Stroke(p);
    }
}

void Canvas::ellipse(double x, double y, double w, double h, Color fill) {
    HPDF_Page p = m_state->page;
    if (!p || w <= 0 || h <= 0) return;
    HPDF_Page_SetRGBFill(p, HPDF_REAL(fill.r), HPDF_REAL(fill.g), HPDF_REAL(fill.b));
    // libharu takes the centre and the two radii, not a corner and a size.
    HPDF_Page_Ellipse(p, HPDF_REAL(x + w / 2), HPDF_REAL(m_pageH - y - h / 2), HPDF_REAL(w / 2),
                      HPDF_REAL(h / 2));
    HPDF_Page_Fill(p);
}

// A width of 0 draws nothing here, whereas PDF itself takes it as the thinnest line the device can
// make.
void Canvas::line(double x1, double y1, double x2, double y2, double width, Color color) {
    HPDF_Page p = m_state->page;
    if (!p || width <= 0) return;
    HPDF_Page_SetRGBStroke(p, HPDF_REAL(color.r), HPDF_REAL(color.g), HPDF_REAL(color.b));
    HPDF_Page_SetLineWidth(p, HPDF_REAL(width));
    HPDF_Page_MoveTo(p, HPDF_REAL(x1), HPDF_REAL(m_pageH - y1));
    HPDF_Page_LineTo(p, HPDF_REAL(x2), HPDF_REAL(m_pageH - y2));
    HPDF_Page_Stroke(p);
}

// Draws the image stretched to the given box; keeping its proportions is up to the caller. JPEG
// and PNG bytes are first tried unchanged, and whatever libharu does not load is encoded again
// from the decoded pixels.
void Canvas::image(const PdfImage &img, double x, double y, double w, double h) {
    HPDF_Page p = m_state->page;
    if (!p || w <= 0 || h <= 0) return;
    HPDF_Doc doc = m_state->doc;
    const void *key = img.bytes().constData();
    HPDF_Image hi = m_state->images.value(key, nullptr);
    if (!hi) {
        // Kept so that clearing the error of a failed attempt cannot also wipe out an earlier,
        // real failure of the document.
        const bool failedBefore = m_state->sink.failed;
        auto attempt = [&](const QByteArray &b, bool jpeg) -> HPDF_Image {
            HPDF_Image r = jpeg ? HPDF_LoadJpegImageFromMem(doc, (const HPDF_BYTE *)b.constData(),
                                                            HPDF_UINT(b.size()))
                                : HPDF_LoadPngImageFromMem(doc, (const HPDF_BYTE *)b.constData(),
                                                           HPDF_UINT(b.size()));
            if (!r) {
                // A format variant libharu cannot read is not a failure of the document.
                HPDF_ResetError(doc);
                m_state->sink.failed = failedBefore;
            }
            return r;
        };
        if (img.isJpeg() || img.isPng()) hi = attempt(img.bytes(), img.isJpeg());
        if (!hi) {
            // Anything else goes through Qt's decoder as plain 8-bit PNG.
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            img.image()
                .convertToFormat(img.image().hasAlphaChannel() ? QImage::Format_RGBA8888
                                                               : QImage::Format_RGB888)
                .save(&buf, "PNG");
            hi = attempt(png, false);
        }
        // An image that loads neither way is left out, and the rest of the document can still be
        // saved.
        if (!hi) return;
        m_state->images.insert(key, hi);
    }
    HPDF_Page_DrawImage(p, hi, HPDF_REAL(x), HPDF_REAL(m_pageH - y - h), HPDF_REAL(w),
                        HPDF_REAL(h));
}

std::optional<QByteArray> Canvas::save() {
    HPDF_Doc doc = m_state->doc;
    if (!doc || m_state->sink.failed || m_pages == 0) return std::nullopt;
    if (HPDF_SaveToStream(doc) != HPDF_OK) return std::nullopt;
    // Goes back to the start of the stream, from which the read below must begin.
    HPDF_ResetStream(doc);
    QByteArray out;
    out.resize(qsizetype(HPDF_GetStreamSize(doc)));
    HPDF_UINT32 len = HPDF_UINT32(out.size());
    // `len` goes in as the room available and comes out as the bytes read. A status other than
    // HPDF_OK is taken as failure only when fewer bytes than asked for arrived, since reaching the
    // end of the stream is also reported as a status.
    if (HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE *>(out.data()), &len) != HPDF_OK &&
        len != HPDF_UINT32(out.size()))
        return std::nullopt;
    out.truncate(len);
    return fixToUnicodeMaps(out);
}

} // namespace pdf
