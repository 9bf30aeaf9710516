#pragma once
// The one place for the colours, type scale and radii of the widget kit and the screens.

#include <QColor>
#include <QFont>

namespace palette {
inline const QColor green{0x4C, 0xAF, 0x50};
inline const QColor red{0xF4, 0x43, 0x36};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor blue{0x1E, 0x88, 0xE5};
inline const QColor darkBlue{0x0D, 0x47, 0xA1};
inline const QColor black{0, 0, 0};
inline const QColor white{0xFF, 0xFF, 0xFF};
inline const QColor grey100{0xF5, 0xF5, 0xF5};
inline const QColor grey200{0xEE, 0xEE, 0xEE};
inline const QColor grey300{0xE0, 0xE0, 0xE0};
inline const QColor grey400{0xBD, 0xBD, 0xBD};
inline const QColor grey600{0x75, 0x75, 0x75};
inline const QColor grey800{0x42, 0x42, 0x42};
inline const QColor text{0x21, 0x21, 0x21};
inline const QColor errorBg{0xFF, 0xEB, 0xEE};
inline const QColor errorText{0xB7, 0x1C, 0x1C};
} // namespace palette

namespace theme {

// Type scale, in pixels.
namespace type {
inline constexpr int caption = 12;
inline constexpr int body = 14;
inline constexpr int bodyLarge = 15;
inline constexpr int title = 16;
inline constexpr int headline = 20;
inline constexpr int display = 26;
} // namespace type

// Corner radii.
namespace radius {
inline constexpr int small = 8;
inline constexpr int medium = 10;
inline constexpr int large = 16;
} // namespace radius

// Forms and detail pages keep this column width, centred, on wide windows.
inline constexpr int readableWidth = 720;
// From this window width on, the application is laid out as a desktop program: a
// navigation rail, lists beside their details, sheets as dialogs.
inline constexpr int desktopWidth = 1100;

inline QFont font(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace theme
