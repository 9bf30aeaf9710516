/*
 * Lays out and draws a tree of nodes in two passes. layout() takes the least and greatest width
 * and the height on offer, settles the children first and stores the result in `size`; paint()
 * then draws at a top left corner using what layout() stored, so it must come second. Before
 * sharing out space, rows and tables also ask for intrinsicWidth(), the width a node would take if
 * nothing held it back. Since results are kept in the node itself, a node used in two places has
 * the size of its latest layout.
 */
#include "platform/pdf/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pdf {

namespace {

// At size 12 a line is 12 * 0.925 = 11.1 points high.
double lineHeightOf(double size) {
    return size * (kAscent + kDescent);
}

// ---------------------------------------------------------------- paragraph

class Paragraph : public Node {
public:
    // The text is cut into tokens and measured once, here; layout() then only has to spread the
    // tokens over lines for the width it is given.
    Paragraph(std::vector<Span> spans, TextAlign align, int maxLines)
        : m_spans(std::move(spans)), m_align(align), m_maxLines(maxLines) {
        tokenize();
    }

    // The width is that of the longest line, not the width offered, unless minW or justification
    // asks for more; that lets a parent centre or push a short text. maxH is not looked at: a
    // paragraph is cut by its number of lines, not by height.
    Size layout(const Constraints &c) override {
        breakLines(std::max(1.0, c.maxW));
        double w = 0;
        for (const Line &l : m_lines)
            w = std::max(w, l.width);
        w = std::max(w, c.minW);
        // Justified lines run to the full width.
        if (m_align == TextAlign::Justify && m_lines.size() > 1 && c.maxW < kInf) w = c.maxW;
        double h = 0;
        for (const Line &l : m_lines)
            h += l.height;
        size = {w, h};
        return size;
    }

    void paint(Canvas &canvas, double x, double y) const override {
        double top = y;
        for (const Line &l : m_lines) {
            double lx = x;
            double extra = 0;
            switch (m_align) {
            case TextAlign::Center:
                lx += (size.w - l.width) / 2;
                break;
            case TextAlign::Right:
                lx += size.w - l.width;
                break;
            case TextAlign::Justify:
                if (!l.last && l.gaps > 0) extra = (size.w - l.width) / l.gaps;
                break;
            case TextAlign::Left:
                break;
            }
            // One baseline for the whole line, so that spans of different sizes stand on it
            // together.
            const double baseline = top + l.ascent;
            for (int i = l.begin; i < l.end; ++i) {
                const Token &t = m_tokens[size_t(i)];
                // Blanks move the pen and are not drawn, which is what lets a justified line widen
                // them.
                if (t.kind == Token::Space) {
                    lx += t.width + extra;
                    continue;
                }
                for (const Part &p : t.parts) {
                    const TextStyle &st = m_spans[size_t(p.span)].style;
                    for (const Piece &pc : p.pieces) {
                        canvas.text(lx, baseline, pc, st);
                        lx += pc.width;
                    }
                }
            }
            top += l.height;
        }
    }

    // The widest stretch between two line breaks when nothing is wrapped; blanks count, leading
    // and trailing ones too.
    double intrinsicWidth() const override {
        double best = 0, cur = 0;
        for (const Token &t : m_tokens) {
            if (t.kind == Token::Newline) {
                best = std::max(best, cur);
                cur = 0;
            } else {
                cur += t.width;
            }
        }
        return std::max(best, cur);
    }

private:
    // The stretch of one span inside a token, shaped in that span's style. The text is kept beside
    // the pieces because splitWord() has to cut it and shape it again.
    struct Part {
        int span;
        QString text;
        std::vector<Piece> pieces;
        double width = 0;
    };
    // A word has several parts when a span ends inside it. maxSize is the largest font size in the
    // token; on a Newline a negative value marks a break put in by splitWord() and not by the
    // text.
    struct Token {
        enum Kind { Word, Space, Newline } kind = Word;
        std::vector<Part> parts;
        double width = 0;
        double maxSize = 0;
    };
    // Refers to m_tokens by index, so lines hold only as long as the tokens do not change;
    // breakLines() makes them after its last split.
    struct Line {
        int begin = 0, end = 0; // token range, outer spaces excluded
        double width = 0, height = 0, ascent = 0;
        int gaps = 0;
        bool last = false; // last line of the paragraph or before a line break
    };

    static Part makePart(int span, QString s, const TextStyle &st) {
        Part p{span, std::move(s), {}, 0};
        p.pieces = TextShaper::shape(p.text, st);
        for (const Piece &pc : p.pieces)
            p.width += pc.width;
        return p;
    }

    // Cuts the spans into words, runs of blanks and single line breaks. Only U+0020 separates
    // words, so a tab or a no-break space stays inside one. A run of blanks is one token and so
    // one gap. The spans "foo" and "bar baz" give the words "foobar" and "baz", the first with two
    // parts.
    void tokenize() {
        for (int si = 0; si < int(m_spans.size()); ++si) {
            const Span &sp = m_spans[size_t(si)];
            const QString &s = sp.text;
            qsizetype i = 0;
            while (i < s.size()) {
                const QChar ch = s[i];
                Token::Kind kind = ch == u'\n'  ? Token::Newline
                                   : ch == u' ' ? Token::Space
                                                : Token::Word;
                qsizetype j = i + 1;
                if (kind != Token::Newline)
                    while (j < s.size() && s[j] != u'\n' &&
                           ((s[j] == u' ') == (kind == Token::Space)))
                        ++j;
                Part part = makePart(si, s.mid(i, j - i), sp.style);
                // A word continuing across spans stays one word.
                if (kind == Token::Word && !m_tokens.empty() &&
                    m_tokens.back().kind == Token::Word && i == 0 &&
                    m_tokens.back().parts.back().span != si) {
                    Token &t = m_tokens.back();
                    t.width += part.width;
                    t.maxSize = std::max(t.maxSize, sp.style.size);
                    t.parts.push_back(std::move(part));
                } else {
                    Token t;
                    t.kind = kind;
                    t.width = kind == Token::Newline ? 0 : part.width;
                    t.maxSize = sp.style.size;
                    t.parts.push_back(std::move(part));
                    m_tokens.push_back(std::move(t));
                }
                i = j;
            }
        }
    }

    // Splits the word at `idx` into pieces no wider than `maxW` (at least one character each).
    void splitWord(size_t idx, double maxW) {
        // A copy, because the token itself is erased at the end, and the parts are read from here
        // until then.
        Token word = m_tokens[idx];
        std::vector<Token> out;
        Token cur;
        cur.kind = Token::Word;
        for (const Part &p : word.parts) {
            const TextStyle &st = m_spans[size_t(p.span)].style;
            QString pending;
            for (qsizetype i = 0; i < p.text.size(); ++i) {
                // Both halves of a surrogate pair go together, or the cut could fall inside one
                // character.
                qsizetype n = p.text[i].isHighSurrogate() && i + 1 < p.text.size() ? 2 : 1;
                QString next = pending + p.text.mid(i, n);
                double w = TextShaper::width(next, st);
                // The second condition accepts a character wider than maxW when the piece is still
                // empty, so no empty piece is made. With characters 6 wide and maxW 20, "abcdefgh"
                // becomes "abc", "def" and "gh".
                if (cur.width + w > maxW && (cur.width > 0 || !pending.isEmpty())) {
                    if (!pending.isEmpty()) {
                        Part part = makePart(p.span, pending, st);
                        cur.width += part.width;
                        cur.maxSize = std::max(cur.maxSize, st.size);
                        cur.parts.push_back(std::move(part));
                    }
                    out.push_back(std::move(cur));
                    cur = Token{};
                    cur.kind = Token::Word;
                    pending = p.text.mid(i, n);
                } else {
                    pending = next;
                }
                i += n - 1;
            }
            // The span ends but the piece may go on: what is pending is closed in this span's
            // style, and the next span's characters are added to the same piece.
            if (!pending.isEmpty()) {
                Part part = makePart(p.span, pending, st);
                cur.width += part.width;
                cur.maxSize = std::max(cur.maxSize, st.size);
                cur.parts.push_back(std::move(part));
            }
        }
        if (!cur.parts.empty()) out.push_back(std::move(cur));
        // Pieces of one word are separated by zero-width line breaks.
        std::vector<Token> seq;
        for (size_t k = 0; k < out.size(); ++k) {
            if (k > 0) {
                Token br;
                br.kind = Token::Newline;
                br.maxSize = -1; // soft
                seq.push_back(br);
            }
            seq.push_back(std::move(out[k]));
        }
        // The pieces take the word's place for good. References into m_tokens do not survive this,
        // so the caller works with indexes.
        m_tokens.erase(m_tokens.begin() + qsizetype(idx));
        m_tokens.insert(m_tokens.begin() + qsizetype(idx), seq.begin(), seq.end());
    }

    // First cuts words too wide for any line, reading the token count again on each turn since a
    // split adds tokens. Then it fills lines one after another: blanks are held back in
    // pendingSpace and join the line when another word follows, so blanks at which a line is
    // wrapped count neither in its width nor in its token range.
    void breakLines(double maxW) {
        for (size_t i = 0; i < m_tokens.size(); ++i)
            if (m_tokens[i].kind == Token::Word && m_tokens[i].width > maxW + 1e-6 &&
                m_tokens[i].parts.size() + m_tokens[i].parts.front().text.size() > 1)
                splitWord(i, maxW);

        m_lines.clear();
        // A line without words has no font size of its own and takes the first span's. An empty
        // paragraph is therefore still one line high.
        const double baseSize = m_spans.empty() ? 12 : m_spans.front().style.size;
        const double leading = m_spans.empty() ? 0 : m_spans.front().style.leading;
        Line cur;
        double pendingSpace = 0;
        int pendingGaps = 0;
        bool hasWord = false;
        double maxSize = 0;
        int lastWordEnd = 0;
        auto finish = [&](bool last) {
            if (!hasWord) {
                cur.end = cur.begin;
                cur.width = 0;
            } else {
                cur.end = lastWordEnd;
            }
            const double sz = maxSize > 0 ? maxSize : baseSize;
            cur.height = lineHeightOf(sz) + leading;
            cur.ascent = sz * kAscent + leading / 2;
            cur.last = last;
            m_lines.push_back(cur);
        };
        // Blanks that end a paragraph are part of its text ("Date : " keeps its blank).
        auto keepTrailingSpaces = [&](int end) {
            if (!hasWord || pendingGaps == 0) return;
            cur.width += pendingSpace;
            lastWordEnd = end;
        };
        auto reset = [&](int begin) {
            cur = Line{};
            cur.begin = begin;
            pendingSpace = 0;
            pendingGaps = 0;
            hasWord = false;
            maxSize = 0;
        };
        reset(0);
        for (int i = 0; i < int(m_tokens.size()); ++i) {
            const Token &t = m_tokens[size_t(i)];
            if (t.kind == Token::Newline) {
                // A break inside a cut word ends the line but not the paragraph, so the line is
                // not marked as last and may still be stretched when justified.
                const bool soft = t.maxSize < 0;
                if (!soft) keepTrailingSpaces(i);
                finish(!soft);
                reset(i + 1);
                continue;
            }
            if (t.kind == Token::Space) {
                if (!hasWord) {
                    // Spaces opening a line are kept only at the paragraph's start.
                    if (i == 0 || m_tokens[size_t(i - 1)].kind == Token::Newline) {
                        cur.width += t.width;
                        maxSize = std::max(maxSize, t.maxSize);
                        // Treats the opening blanks as content, so that they stay as an indent and
                        // the words that follow are placed after them.
                        hasWord = true;
                        lastWordEnd = i + 1;
                    } else {
                        cur.begin = i + 1;
                    }
                    continue;
                }
                pendingSpace += t.width;
                ++pendingGaps;
                continue;
            }
            // With maxW 100, blanks of 5 and words of 40, 50 and 30, the second word fits at 95
            // and the third would need 130, so the line ends at 95 with one gap. The small slack
            // absorbs rounding: a column made exactly as wide as its text must not wrap it. The
            // first word of a line is placed without this test.
            if (hasWord && cur.width + pendingSpace + t.width > maxW + 1e-6) {
                finish(false);
                reset(i);
            }
            cur.width += pendingSpace + t.width;
            cur.gaps += pendingGaps;
            pendingSpace = 0;
            pendingGaps = 0;
            hasWord = true;
            maxSize = std::max(maxSize, t.maxSize);
            lastWordEnd = i + 1;
        }
        keepTrailingSpaces(int(m_tokens.size()));
        finish(true);
        // A limit of 0 or less means no limit. Lines beyond it are dropped without any mark, and
        // the one that becomes last is flagged so that justification does not stretch it.
        if (m_maxLines > 0 && int(m_lines.size()) > m_maxLines) {
            m_lines.resize(size_t(m_maxLines));
            m_lines.back().last = true;
        }
    }

    // Parts point here by index, so the order and number of spans must not change after
    // tokenize().
    std::vector<Span> m_spans;
    TextAlign m_align;
    int m_maxLines;
    std::vector<Token> m_tokens;
    std::vector<Line> m_lines;
};

// ---------------------------------------------------------------- flex

class Column : public Node {
public:
    Column(Nodes children, CrossAlign cross) : m_children(std::move(children)), m_cross(cross) {}

    // Children without flex are laid out first at the height they want; the flex ones then share
    // by weight what is left of maxH. When the height is unlimited there is nothing to share, and
    // flex children are treated like the others.
    Size layout(const Constraints &c) override {
        const bool stretch = m_cross == CrossAlign::Stretch && c.maxW < kInf;
        // The height is open even in a bounded column: a child without flex is not told how much
        // room is left, so the column can become taller than maxH.
        Constraints cc{stretch ? c.maxW : 0, c.maxW, kInf};
        double used = 0, w = 0;
        int flexSum = 0;
        const bool bounded = c.maxH < kInf;
        for (const NodeP &ch : m_children) {
            if (ch->flex > 0 && bounded) {
                flexSum += ch->flex;
                continue;
            }
            Size s = ch->layout(cc);
            used += s.h;
            w = std::max(w, s.w);
        }
        if (flexSum > 0) {
            const double left = std::max(0.0, c.maxH - used);
            for (const NodeP &ch : m_children) {
                if (ch->flex <= 0) continue;
                // With maxH 700, 400 already used and flex weights 1 and 2, the shares are 100 and
                // 200.
                const double h = left * ch->flex / flexSum;
                Constraints fc = cc;
                fc.maxH = h;
                ch->layout(fc);
                // Overrides the child's own answer, because paint() steps down by this height and
                // the next child must start where the share ends.
                ch->size.h = h;
                w = std::max(w, ch->size.w);
                used += h;
            }
        }
        w = stretch ? c.maxW : std::max(w, c.minW);
        // With flex children the column fills the height offered; otherwise it is as tall as its
        // content.
        size = {w, flexSum > 0 ? std::max(used, c.maxH) : used};
        return size;
    }

    void paint(Canvas &canvas, double x, double y) const override {
        for (const NodeP &ch : m_children) {
            double cx = x;
            if (m_cross == CrossAlign::Center)
                cx += (size.w - ch->size.w) / 2;
            else if (m_cross == CrossAlign::End)
                cx += size.w - ch->size.w;
            ch->paint(canvas, cx, y);
            y += ch->size.h;
        }
    }

    double intrinsicWidth() const override {
        double w = 0;
        for (const NodeP &ch : m_children)
            w = std::max(w, ch->intrinsicWidth());
        return w;
    }

private:
    Nodes m_children;
    CrossAlign m_cross;
};

class Row : public Node {
public:
    Row(Nodes children, MainAlign main, CrossAlign cross)
        : m_children(std::move(children)), m_main(main), m_cross(cross) {}

    // Asks the natural widths before any layout, to learn whether the children without flex fit
    // together: 300 and 100 in a width of 200 give a scale of 0.5 and offers of 150 and 50. When
    // they fit, each is offered the full width. Flex children are laid out last and share what the
    // others left.
    Size layout(const Constraints &c) override {
        const double avail = c.maxW;
        double fixed = 0;
        int flexSum = 0;
        std::vector<double> natural(m_children.size(), 0);
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (m_children[i]->flex > 0) {
                flexSum += m_children[i]->flex;
                continue;
            }
            natural[i] = m_children[i]->intrinsicWidth();
            fixed += natural[i];
        }
        // Too wide: every child gives up width in proportion to its own.
        const double scale = (avail < kInf && fixed > avail && fixed > 0) ? avail / fixed : 1.0;
        double content = 0, h = 0;
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (m_children[i]->flex > 0) continue;
            Size s = m_children[i]->layout({0, scale < 1 ? natural[i] * scale : avail, c.maxH});
            content += s.w;
            h = std::max(h, s.h);
        }
        if (flexSum > 0) {
            // Without a width limit there is no remainder, so flex children get a width of 0.
            const double left = avail < kInf ? std::max(0.0, avail - content) : 0;
            for (const NodeP &ch : m_children) {
                if (ch->flex <= 0) continue;
                const double w = left * ch->flex / flexSum;
                // Least and greatest width are the same, so the child has to fill its share. Its
                // size is then set to that share, since paint() places the next child by it.
                ch->layout({w, w, c.maxH});
                ch->size.w = w;
                content += w;
                h = std::max(h, ch->size.h);
            }
        }
        double w = content;
        // The row takes the whole width only when there is something to spread over it; packed at
        // the start and without flex, it stays as wide as its content.
        if ((m_main != MainAlign::Start || flexSum > 0) && avail < kInf)
            w = std::max(avail, content);
        w = std::max(w, c.minW);
        size = {w, h};
        return size;
    }

    void paint(Canvas &canvas, double x, double y) const override {
        const size_t n = m_children.size();
        if (n == 0) return;
        double content = 0;
        for (const NodeP &ch : m_children)
            content += ch->size.w;
        // Never negative, so an overfull row starts at its left edge and runs over on the right.
        // With 60 free and three children, SpaceBetween puts 30 between them, SpaceAround 20
        // between and 10 at the ends, SpaceEvenly 15 everywhere.
        const double free = std::max(0.0, size.w - content);
        double start = 0, between = 0;
        switch (m_main) {
        case MainAlign::Start:
            break;
        case MainAlign::Center:
            start = free / 2;
            break;
        case MainAlign::End:
            start = free;
            break;
        case MainAlign::SpaceBetween:
            // A single child has no gap to widen, and n - 1 would be a division by zero.
            if (n > 1) between = free / double(n - 1);
            break;
        case MainAlign::SpaceAround:
            between = free / double(n);
            start = between / 2;
            break;
        case MainAlign::SpaceEvenly:
            between = free / double(n + 1);
            start = between;
            break;
        }
        double cx = x + start;
        for (const NodeP &ch : m_children) {
            double cy = y;
            // The other values, Stretch among them, leave the child at the top of the row with the
            // height it has.
            if (m_cross == CrossAlign::Center)
                cy += (size.h - ch->size.h) / 2;
            else if (m_cross == CrossAlign::End)
                cy += size.h - ch->size.h;
            ch->paint(canvas, cx, cy);
            cx += ch->size.w + between;
        }
    }

    double intrinsicWidth() const override {
        double w = 0;
        for (const NodeP &ch : m_children)
            w += ch->intrinsicWidth();
        return w;
    }

private:
    Nodes m_children;
    MainAlign m_main;
    CrossAlign m_cross;
};

// ---------------------------------------------------------------- simple nodes

class Space : public Node {
public:
    Space(double w, double h) : m_w(w), m_h(h) {}
    // The width gives way to what is offered, the height does not.
    Size layout(const Constraints &c) override {
        size = {std::max(c.minW, std::min(m_w, c.maxW)), m_h};
        return size;
    }
    void paint(Canvas &, double, double) const override {}
    double intrinsicWidth() const override { return m_w; }

private:
    double m_w, m_h;
};

class Box : public Node {
public:
    Box(NodeP child, BoxStyle style) : m_child(std::move(child)), m_style(style) {}
    // Padding is taken off the limits given to the child, not below 0, and added back to its size.
    // Without a child the box is its padding, or minW if that is wider.
    Size layout(const Constraints &c) override {
        const Insets &p = m_style.padding;
        Size s;
        if (m_child) {
            Constraints cc{std::max(0.0, c.minW - p.horizontal()),
                           std::max(0.0, c.maxW - p.horizontal()),
                           c.maxH < kInf ? std::max(0.0, c.maxH - p.vertical()) : kInf};
            s = m_child->layout(cc);
        }
        double w = std::max(c.minW, s.w + p.horizontal());
        double h = s.h + p.vertical();
        // A circle takes the larger side both ways: a 30 by 20 content becomes 30 by 30. Padding
        // then no longer tells where the child goes, so paint() centres it.
        if (m_style.circle) w = h = std::max(w, h);
        size = {w, h};
        return size;
    }
    void paint(Canvas &canvas, double x, double y) const override {
        if (m_style.circle) {
            if (m_style.fill) canvas.ellipse(x, y, size.w, size.h, *m_style.fill);
        } else {
            // With neither fill nor stroke this draws nothing, which is how padding() can use a
            // Box that shows only its child.
            canvas.rect(x, y, size.w, size.h, m_style.fill, m_style.stroke, m_style.strokeWidth,
                        m_style.radius);
        }
        if (!m_child) return;
        const Insets &p = m_style.padding;
        double cx = x + p.left, cy = y + p.top;
        if (m_style.circle) {
            cx = x + (size.w - m_child->size.w) / 2;
            cy = y + (size.h - m_child->size.h) / 2;
        }
        m_child->paint(canvas, cx, cy);
    }
    double intrinsicWidth() const override {
        return (m_child ? m_child->intrinsicWidth() : 0) + m_style.padding.horizontal();
    }

private:
    NodeP m_child;
    BoxStyle m_style;
};

// Takes the full width offered, so that there is room to move the child in; with unlimited width
// it shrinks to the child and the position makes no difference unless minW is larger. Unlike in
// Box, the child must not be null.
class Align : public Node {
public:
    Align(NodeP child, CrossAlign where) : m_child(std::move(child)), m_where(where) {}
    Size layout(const Constraints &c) override {
        Size s = m_child->layout({m_where == CrossAlign::Stretch ? c.maxW : 0, c.maxW, c.maxH});
        size = {c.maxW < kInf ? std::max(c.maxW, s.w) : std::max(c.minW, s.w), s.h};
        return size;
    }
    void paint(Canvas &canvas, double x, double y) const override {
        double cx = x;
        if (m_where == CrossAlign::Center)
            cx += (size.w - m_child->size.w) / 2;
        else if (m_where == CrossAlign::End)
            cx += size.w - m_child->size.w;
        m_child->paint(canvas, cx, y);
    }
    double intrinsicWidth() const override { return m_child->intrinsicWidth(); }

private:
    NodeP m_child;
    CrossAlign m_where;
};

// A horizontal line through the middle of a band. The band's height, not the line's thickness, is
// the room it takes, and its intrinsic width of 0 keeps it from widening a table column.
class Rule : public Node {
public:
    Rule(double thickness, Color color, double band) : m_t(thickness), m_c(color), m_band(band) {}
    Size layout(const Constraints &c) override {
        size = {c.maxW < kInf ? c.maxW : c.minW, m_band};
        return size;
    }
    void paint(Canvas &canvas, double x, double y) const override {
        canvas.line(x, y + m_band / 2, x + size.w, y + m_band / 2, m_t, m_c);
    }
    double intrinsicWidth() const override { return 0; }

private:
    double m_t;
    Color m_c;
    double m_band;
};

class DashedBand : public Node {
public:
    DashedBand(double h, double dash, double period, double lw, Color c)
        : m_h(h), m_dash(dash), m_period(period), m_lw(lw), m_c(c) {}
    Size layout(const Constraints &c) override {
        size = {c.maxW < kInf ? c.maxW : c.minW, m_h};
        return size;
    }
    void paint(Canvas &canvas, double x, double y) const override {
        const double my = y + m_h / 2;
        // One dash begins at each period: at a width of 20 and a period of 6 they start at 0, 6,
        // 12 and 18. The period must be above 0, or the loop would not end.
        for (double dx = 0; dx < size.w; dx += m_period)
            canvas.line(x + dx, my, x + dx + m_dash, my, m_lw, m_c);
    }
    double intrinsicWidth() const override { return 0; }

private:
    double m_h, m_dash, m_period, m_lw;
    Color m_c;
};

class ImageNode : public Node {
public:
    ImageNode(PdfImage img, double w, double h) : m_img(std::move(img)), m_w(w), m_h(h) {}
    // A narrow offer reduces the width alone; the height stays as asked, and paint() fits the
    // picture into what remains.
    Size layout(const Constraints &c) override {
        size = {std::max(c.minW, std::min(m_w, c.maxW)), m_h};
        return size;
    }
    void paint(Canvas &canvas, double x, double y) const override {
        const double pw = m_img.pixelWidth(), ph = m_img.pixelHeight();
        if (pw <= 0 || ph <= 0) return;
        const double bw = std::min(m_w, size.w);
        // The smaller ratio fits both ways and keeps the proportions: 400 by 200 pixels in a 100
        // by 100 box gives min(0.25, 0.5), so it is drawn 100 by 50 and centred 25 points down.
        const double s = std::min(bw / pw, m_h / ph);
        const double dw = pw * s, dh = ph * s;
        canvas.image(m_img, x + (size.w - dw) / 2, y + (m_h - dh) / 2, dw, dh);
    }
    double intrinsicWidth() const override { return m_w; }

private:
    PdfImage m_img;
    double m_w, m_h;
};

} // namespace

// ---------------------------------------------------------------- table

Table::Table(std::vector<TableColumn> columns, std::vector<TableRow> rows, TableStyle style,
             int headerRows, bool repeatHeader)
    : m_columns(std::move(columns)), m_rows(std::move(rows)), m_style(style),
      m_headerRows(headerRows), m_repeatHeader(repeatHeader) {}

// Settles the column widths first and the row heights after them, as a cell can only wrap its text
// once its width is known. Rows may have fewer cells than there are columns, and null cells count
// as empty.
Size Table::layout(const Constraints &c) {
    const size_t n = m_columns.size();
    const Insets &pad = m_style.cellPadding;
    const double W = c.maxW < kInf ? c.maxW : intrinsicWidth();
    std::vector<double> natural(n, 0);
    double fixed = 0, contentSum = 0, flexSum = 0;
    int contentCount = 0;
    for (size_t k = 0; k < n; ++k) {
        const TableColumn &col = m_columns[k];
        if (col.kind == TableColumn::Kind::Fixed) {
            fixed += col.value;
        } else if (col.kind == TableColumn::Kind::Flex) {
            flexSum += col.value;
        } else {
            for (const TableRow &r : m_rows)
                if (k < r.cells.size() && r.cells[k])
                    natural[k] = std::max(natural[k], r.cells[k]->intrinsicWidth());
            natural[k] += pad.horizontal();
            contentSum += natural[k];
            ++contentCount;
        }
    }
    m_colW.assign(n, 0);
    double left = std::max(0.0, W - fixed);
    if (flexSum > 0) {
        // Content columns are served before flex ones, up to what the fixed columns leave. At a
        // width of 500 with 100 fixed, 120 of content and flex weights 1 and 3, the remaining 280
        // is split into 70 and 210.
        const double contentShare = std::min(contentSum, left);
        for (size_t k = 0; k < n; ++k) {
            const TableColumn &col = m_columns[k];
            if (col.kind == TableColumn::Kind::Fixed)
                m_colW[k] = col.value;
            else if (col.kind == TableColumn::Kind::Content)
                m_colW[k] = contentSum > 0 ? natural[k] * contentShare / contentSum : 0;
            else
                m_colW[k] = (left - contentShare) * col.value / flexSum;
        }
    } else {
        // Without flex columns the content columns fill the remainder in one of two ways. For
        // natural widths of 50 and 150 with 300 left, equal shares of the spare 100 give 100 and
        // 200, while scaling gives 75 and 225. Content too wide for the table is scaled down
        // whatever the style says.
        const bool share = !m_style.scaleContent && contentSum <= left;
        for (size_t k = 0; k < n; ++k) {
            const TableColumn &col = m_columns[k];
            if (col.kind == TableColumn::Kind::Fixed)
                m_colW[k] = col.value;
            else if (share)
                m_colW[k] = natural[k] + (left - contentSum) / contentCount;
            else
                m_colW[k] = contentSum > 0 ? natural[k] * left / contentSum : 0;
        }
    }
    m_rowH.assign(m_rows.size(), 0);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        double h = 0;
        for (size_t k = 0; k < n && k < m_rows[r].cells.size(); ++k) {
            const NodeP &cell = m_rows[r].cells[k];
            if (!cell) continue;
            const double inner = std::max(0.0, m_colW[k] - pad.horizontal());
            // The cell must be exactly as wide as the column inside its padding, so alignment
            // within it works over the full cell. The tallest cell sets the row's height.
            h = std::max(h, cell->layout({inner, inner, kInf}).h);
        }
        m_rowH[r] = h + pad.vertical();
    }
    double total = 0;
    for (double h : m_rowH)
        total += h;
    double w = 0;
    for (double cw : m_colW)
        w += cw;
    size = {w, total};
    return size;
}

// Draws the listed rows one below the other from y, in the order of the list, with borders around
// just these. That lets renderFlow() draw a table in fragments and put the heading rows into
// several of them. The table must have been laid out, since heights and column widths come from
// there.
void Table::paintRows(Canvas &canvas, double x, double y, const std::vector<int> &rows) const {
    if (rows.empty()) return;
    const Insets &pad = m_style.cellPadding;
    double yy = y;
    // Holds the top of the first row and then the bottom of each row, so n rows give n + 1
    // horizontal lines. They are drawn after the loop, or the fill of the next row would cover
    // half of a line.
    std::vector<double> edges{y};
    for (int r : rows) {
        const TableRow &row = m_rows[size_t(r)];
        const double h = m_rowH[size_t(r)];
        if (row.fill) canvas.rect(x, yy, size.w, h, row.fill, std::nullopt, 0);
        double cx = x;
        for (size_t k = 0; k < m_colW.size(); ++k) {
            if (k < row.cells.size() && row.cells[k])
                row.cells[k]->paint(canvas, cx + pad.left, yy + pad.top);
            cx += m_colW[k];
        }
        yy += h;
        edges.push_back(yy);
    }
    const double bw = m_style.borderWidth;
    if (bw <= 0) return;
    const Color bc = m_style.borderColor;
    for (double e : edges)
        canvas.line(x, e, x + size.w, e, bw, bc);
    double cx = x;
    canvas.line(cx, y, cx, yy, bw, bc);
    for (double cw : m_colW) {
        cx += cw;
        canvas.line(cx, y, cx, yy, bw, bc);
    }
}

void Table::paint(Canvas &canvas, double x, double y) const {
    std::vector<int> all(m_rows.size());
    std::iota(all.begin(), all.end(), 0);
    paintRows(canvas, x, y, all);
}

// Fixed columns count with their set width, content and flex columns alike with their widest cell
// and its padding. layout() falls back on this sum when the width is unlimited.
double Table::intrinsicWidth() const {
    double w = 0;
    for (size_t k = 0; k < m_columns.size(); ++k) {
        if (m_columns[k].kind == TableColumn::Kind::Fixed) {
            w += m_columns[k].value;
            continue;
        }
        double best = 0;
        for (const TableRow &r : m_rows)
            if (k < r.cells.size() && r.cells[k])
                best = std::max(best, r.cells[k]->intrinsicWidth());
        w += best + m_style.cellPadding.horizontal();
    }
    return w;
}

// Draws its child and then, on top of it, one outlined word rising across the box. It passes
// constraints and size through unchanged, so wrapping a node in it does not move anything.
class Stamp : public Node {
public:
    Stamp(NodeP child, QString word, Color color, double lineWidth)
        : m_child(std::move(child)), m_word(std::move(word)), m_color(color), m_lw(lineWidth) {}
    Size layout(const Constraints &c) override {
        size = m_child->layout(c);
        return size;
    }
    void paint(Canvas &canvas, double x, double y) const override {
        m_child->paint(canvas, x, y);
        const double w = size.w, h = size.h;
        if (w <= 0 || h <= 0) return;
        // The slant follows the diagonal of the box but stops at 35 degrees: a 200 by 100 box
        // gives about 26.6, a square one 35 instead of 45.
        const double a = std::min(std::atan2(h, w), 35 * M_PI / 180);
        const double ca = std::cos(a), sa = std::sin(a);
        // Widths at size 1 (letter spacing grows with the size), then the size at which the
        // turned word fills nine tenths of the box either way.
        TextStyle unit{1, true, m_color, 0.08};
        const double len1 = TextShaper::width(m_word, unit);
        const double cap1 = kAscent;
        if (len1 <= 0) return;
        // A word of length L and height H turned by `a` covers L * ca + H * sa across and L * sa +
        // H * ca down. Both grow in step with the font size, so dividing the room by the extent at
        // size 1 gives the size, and the smaller of the two fits both ways.
        const double fs =
            std::min(0.9 * w / (len1 * ca + cap1 * sa), 0.9 * h / (len1 * sa + cap1 * ca));
        TextStyle st = unit;
        st.size = fs;
        // Must keep the ratio used in `unit`, or the word would not have the length the size was
        // worked out for.
        st.letterSpacing = 0.08 * fs;
        const std::vector<Piece> pieces = TextShaper::shape(m_word, st);
        double len = 0;
        for (const Piece &p : pieces)
            len += p.width;
        // From the centre back half the length along the baseline and half the capitals'
        // height down across it (y grows downwards, the word rises to the right).
        const double cx = x + w / 2, cy = y + h / 2, cap = cap1 * fs;
        double bx = cx - len / 2 * ca + cap / 2 * sa;
        double by = cy + len / 2 * sa + cap / 2 * ca;
        for (const Piece &p : pieces) {
            canvas.outlinedText(bx, by, p, st, m_lw, a * 180 / M_PI);
            // outlinedText() turns each run about its own start, so the next start has to move
            // along the slanted baseline and not straight to the right.
            bx += p.width * ca;
            by -= p.width * sa;
        }
    }
    double intrinsicWidth() const override { return m_child->intrinsicWidth(); }

private:
    NodeP m_child;
    QString m_word;
    Color m_color;
    double m_lw;
};

// ---------------------------------------------------------------- builders

NodeP text(const QString &t, const TextStyle &style, TextAlign align, int maxLines) {
    return std::make_shared<Paragraph>(std::vector<Span>{{t, style}}, align, maxLines);
}
NodeP rich(std::vector<Span> spans, TextAlign align, int maxLines) {
    return std::make_shared<Paragraph>(std::move(spans), align, maxLines);
}
NodeP column(Nodes children, CrossAlign cross) {
    return std::make_shared<Column>(std::move(children), cross);
}
NodeP row(Nodes children, MainAlign main, CrossAlign cross) {
    return std::make_shared<Row>(std::move(children), main, cross);
}
NodeP space(double w, double h) {
    return std::make_shared<Space>(w, h);
}
// Sets the weight on the node passed in and returns that same node, not a wrapper. Only Row and
// Column read the weight, and Column only when its height is limited. The child must not be null.
NodeP expanded(NodeP child, int flex) {
    child->flex = flex;
    return child;
}
// An empty node that takes a share of the free room; where there is none to share it has no size
// at all.
NodeP spacer(int flex) {
    return expanded(space(0, 0), flex);
}
NodeP box(NodeP child, const BoxStyle &style) {
    return std::make_shared<Box>(std::move(child), style);
}
NodeP padding(const Insets &insets, NodeP child) {
    BoxStyle s;
    s.padding = insets;
    return box(std::move(child), s);
}
NodeP align(NodeP child, CrossAlign where) {
    return std::make_shared<Align>(std::move(child), where);
}
NodeP stamp(NodeP child, const QString &word, Color color, double lineWidth) {
    return std::make_shared<Stamp>(std::move(child), word, color, lineWidth);
}
NodeP rule(double thickness, Color color, double band) {
    return std::make_shared<Rule>(thickness, color, band);
}
NodeP dashedBand(double height, double dash, double period, double lineWidth, Color color) {
    return std::make_shared<DashedBand>(height, dash, period, lineWidth, color);
}
// The node keeps its own PdfImage, but Qt's byte arrays share their data when copied, so nodes
// made from one image still lead the canvas to a single embedded copy.
NodeP image(const PdfImage &img, double w, double h) {
    return std::make_shared<ImageNode>(img, w, h);
}
// Returns the Table type itself. renderFlow() breaks a table between rows only when the item is a
// Table; wrapped in a padding or an alignment it is moved whole like other nodes.
std::shared_ptr<Table> table(std::vector<TableColumn> columns, std::vector<TableRow> rows,
                             const TableStyle &style, int headerRows, bool repeatHeader) {
    return std::make_shared<Table>(std::move(columns), std::move(rows), style, headerRows,
                                   repeatHeader);
}

} // namespace pdf
