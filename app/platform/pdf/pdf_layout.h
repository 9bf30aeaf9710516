#pragma once
// A small box layout over Canvas: paragraphs, columns, rows, boxes, rules, images and
// tables. Each node is laid out against width (and optionally height) limits, then
// painted at a position. Documents describe themselves with the builder functions.

#include "platform/pdf/pdf_canvas.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pdf {

inline constexpr double kInf = 1e12;

struct Insets {
    double left = 0, top = 0, right = 0, bottom = 0;
    static constexpr Insets all(double v) { return {v, v, v, v}; }
    static constexpr Insets symmetric(double h, double v) { return {h, v, h, v}; }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
};

enum class TextAlign { Left, Center, Right, Justify };
enum class MainAlign { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };
enum class CrossAlign { Start, Center, End, Stretch };

struct Constraints {
    double minW = 0;
    double maxW = kInf;
    double maxH = kInf;
};

struct Size {
    double w = 0, h = 0;
};

class Node {
public:
    virtual ~Node() = default;
    // Lays the node out and stores its size.
    virtual Size layout(const Constraints &c) = 0;
    // Paints at (x, y), the top-left corner, after layout.
    virtual void paint(Canvas &canvas, double x, double y) const = 0;
    // Width without any wrapping.
    virtual double intrinsicWidth() const = 0;

    Size size;
    int flex = 0; // inside a row or column: share of the space left over
};
using NodeP = std::shared_ptr<Node>;
using Nodes = std::vector<NodeP>;

struct Span {
    QString text;
    TextStyle style;
};

// Text with wrapping at spaces (and inside words that cannot fit a line), "\n" line
// breaks, alignment and an optional line limit (0 = none).
NodeP text(const QString &text, const TextStyle &style = {}, TextAlign align = TextAlign::Left,
           int maxLines = 0);
NodeP rich(std::vector<Span> spans, TextAlign align = TextAlign::Left, int maxLines = 0);

NodeP column(Nodes children, CrossAlign cross = CrossAlign::Start);
// Rows take the full width unless packed at the start; children wider than the row
// share it in proportion to their widths.
NodeP row(Nodes children, MainAlign main = MainAlign::Start, CrossAlign cross = CrossAlign::Center);

NodeP space(double w, double h);
inline NodeP vgap(double h) {
    return space(0, h);
}
inline NodeP hgap(double w) {
    return space(w, 0);
}
NodeP expanded(NodeP child, int flex = 1);
NodeP spacer(int flex = 1);

struct BoxStyle {
    std::optional<Color> fill;
    std::optional<Color> stroke;
    double strokeWidth = 0;
    double radius = 0;
    bool circle = false; // a square box painted as a filled circle
    Insets padding;
};
NodeP box(NodeP child, const BoxStyle &style);
NodeP padding(const Insets &insets, NodeP child);
// Takes the full width and places the child within it.
NodeP align(NodeP child, CrossAlign where);

// The child with one word written over it in outlined letters, as large as the child's
// box holds them, slanted along its diagonal (at most 35 degrees) and centred: a mark the
// child's own texts stay readable under. The child's size is the node's.
NodeP stamp(NodeP child, const QString &word, Color color, double lineWidth = 1);

// A line across the width, centred in a band.
NodeP rule(double thickness = 0.5, Color color = kBlack, double band = 16);
// A band with a dashed line at half height: dashes of `dash` pt starting every `period` pt
// from the left edge while the start lies within the width.
NodeP dashedBand(double height, double dash, double period, double lineWidth, Color color);
// The image scaled to fit w x h without cropping, centred in that box.
NodeP image(const PdfImage &img, double w, double h);

struct TableColumn {
    enum class Kind { Fixed, Flex, Content } kind = Kind::Content;
    double value = 1;
    static TableColumn fixed(double w) { return {Kind::Fixed, w}; }
    static TableColumn flexible(double f) { return {Kind::Flex, f}; }
    static TableColumn content() { return {Kind::Content, 1}; }
};

struct TableStyle {
    double borderWidth = 1;
    Color borderColor = kBlack;
    Insets cellPadding;
    // Content-sized columns without flexible ones: true scales them in proportion to
    // their widths so the table spans the width; false hands the space left over out
    // in equal parts.
    bool scaleContent = true;
};

struct TableRow {
    Nodes cells;
    std::optional<Color> fill;
};

class Table : public Node {
public:
    Table(std::vector<TableColumn> columns, std::vector<TableRow> rows, TableStyle style,
          int headerRows, bool repeatHeader);
    Size layout(const Constraints &c) override;
    void paint(Canvas &canvas, double x, double y) const override;
    double intrinsicWidth() const override;

    // Page breaking happens between rows.
    int rowCount() const { return int(m_rows.size()); }
    int headerRows() const { return m_headerRows; }
    bool repeatHeader() const { return m_repeatHeader; }
    double rowHeight(int i) const { return m_rowH[size_t(i)]; }
    const std::vector<double> &columnWidths() const { return m_colW; }
    void paintRows(Canvas &canvas, double x, double y, const std::vector<int> &rows) const;

private:
    std::vector<TableColumn> m_columns;
    std::vector<TableRow> m_rows;
    TableStyle m_style;
    int m_headerRows;
    bool m_repeatHeader;
    std::vector<double> m_colW, m_rowH;
};
std::shared_ptr<Table> table(std::vector<TableColumn> columns, std::vector<TableRow> rows,
                             const TableStyle &style, int headerRows = 0,
                             bool repeatHeader = false);

} // namespace pdf
