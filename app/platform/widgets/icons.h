#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

// Material icons, drawn from the icon font loaded as an application font.
namespace icons {

// Loads the font once; false when the font file is missing (icons then draw blank).
bool loadFont();
QFont font(int pixelSize);
// The glyph of a Material icon name ("wifi", "logout"); empty for an unknown name.
QString glyph(const QString &name);
// A label showing one icon.
QLabel *label(const QString &name, int pixelSize, const QColor &color, QWidget *parent = nullptr);
// An icon for buttons, rendered from the font.
QIcon icon(const QString &name, const QColor &color, int pixelSize = 24);

} // namespace icons
