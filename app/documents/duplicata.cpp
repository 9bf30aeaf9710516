#include "documents/duplicata.h"

using namespace pdf;

namespace duplicata {

namespace {
constexpr Color kMarkGrey = Color::argb(0xFFAAAAAA);
const QString kWord = QStringLiteral("DUPLICATA");
} // namespace

QString line(int numero) {
    return QStringLiteral("DUPLICATA n° %1").arg(numero);
}

NodeP across(NodeP part) {
    return stamp(std::move(part), kWord, kMarkGrey, 1.2);
}

NodeP banner(const roll::Paper &paper) {
    // As large as the narrower roll's column holds it with its letter spacing.
    const double size = paper.page.contentWidth() < 150 ? 15 : 19;
    TextStyle st{size, true, kBlack, size * 0.06};
    BoxStyle frame;
    frame.stroke = kBlack;
    frame.strokeWidth = 1.5;
    frame.padding = Insets::symmetric(4, 4);
    return padding({0, 0, 0, 6}, box(text(kWord, st, TextAlign::Center), frame));
}

} // namespace duplicata
