#pragma once
// Drawing on PDF pages through libharu, in points with y growing downwards from the
// page's top edge. Helvetica and Helvetica-Bold (base-14, WinAnsiEncoding, not
// embedded) carry all text that WinAnsi can hold; DejaVu Sans is embedded only when a
// run needs characters outside it.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pdf {

struct Color {
    double r = 0, g = 0, b = 0;
    static constexpr Color argb(unsigned v) {
        return Color{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
    }
    bool operator==(const Color &) const = default;
};
inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{1, 1, 1};

struct TextStyle {
    double size = 12;
    bool bold = false;
    Color color = kBlack;
    double letterSpacing = 0;
    // Extra height of each line of a paragraph (the first span's), half above the text
    // and half below.
    double leading = 0;
};

// Helvetica's vertical metrics (per unit of font size): every line is
// ascent + descent high with its baseline at the ascent.
inline constexpr double kAscent = 0.718;
inline constexpr double kDescent = 0.207;

// One run of text in a single font.
struct Piece {
    bool unicode = false; // DejaVu with UTF-8 bytes, else Helvetica with WinAnsi bytes
    QByteArray bytes;
    int chars = 0;
    double width = 0; // at the style's size, letter spacing included
};

// Splits text into runs per font and measures them.
class TextShaper {
public:
    // Runs of `text` for `style`; characters below U+0020 are left out.
    static std::vector<Piece> shape(QStringView text, const TextStyle &style);
    static double width(QStringView text, const TextStyle &style);
};

// A decoded image ready to be placed; invalid bytes give no image.
class PdfImage {
public:
    static std::optional<PdfImage> fromBytes(const QByteArray &bytes);
    double pixelWidth() const { return m_image.width(); }
    double pixelHeight() const { return m_image.height(); }
    const QByteArray &bytes() const { return m_bytes; }
    const QImage &image() const { return m_image; }
    bool isPng() const { return m_format == "png"; }
    bool isJpeg() const { return m_format == "jpeg" || m_format == "jpg"; }

private:
    QByteArray m_bytes;
    QImage m_image;
    QByteArray m_format;
};

class Canvas {
public:
    Canvas();
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    void addPage(double width, double height);
    double pageWidth() const { return m_pageW; }
    double pageHeight() const { return m_pageH; }
    int pageCount() const { return m_pages; }

    void text(double x, double baseline, const Piece &piece, const TextStyle &style);
    // The piece's letters outlined (stroked, not filled) in the style's colour, turned by
    // `angle` degrees counterclockwise about the start of the baseline.
    void outlinedText(double x, double baseline, const Piece &piece, const TextStyle &style,
                      double lineWidth, double angle);
    void rect(double x, double y, double w, double h, std::optional<Color> fill,
              std::optional<Color> stroke, double strokeWidth, double radius = 0);
    void ellipse(double x, double y, double w, double h, Color fill);
    void line(double x1, double y1, double x2, double y2, double width, Color color);
    void image(const PdfImage &img, double x, double y, double w, double h);

    // The saved document, or nothing when libharu reported an error on the way.
    std::optional<QByteArray> save();

    struct State;

private:
    void *font(bool unicode, bool bold);
    std::unique_ptr<State> m_state;
    double m_pageW = 0, m_pageH = 0;
    int m_pages = 0;
};

} // namespace pdf
