#pragma once

#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>

class QWidget;

// The colours the screens share.
namespace palette {
inline const QColor green{0x4C, 0xAF, 0x50};
inline const QColor red{0xF4, 0x43, 0x36};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor blue{0x1E, 0x88, 0xE5};
inline const QColor darkBlue{0x0D, 0x47, 0xA1};
inline const QColor black{0, 0, 0};
inline const QColor white{0xFF, 0xFF, 0xFF};
inline const QColor grey100{0xF5, 0xF5, 0xF5};
inline const QColor grey300{0xE0, 0xE0, 0xE0};
inline const QColor grey600{0x75, 0x75, 0x75};
inline const QColor grey800{0x42, 0x42, 0x42};
inline const QColor text{0x21, 0x21, 0x21};
} // namespace palette

// A transient message bar: the message in textColor on background, floating with
// margins 20/5/20/10 and corners of radius 10.
SnackBar simpleSnackBarMethod(const QString &message, const QColor &textColor, const QColor &background);

// The fixed reminder to choose the bus and the departure time, near the top of the
// window of the context.
SnackBar snackBarMethod(const QWidget *context);

// The standard text field look: the label on a light grey fill, radius 10, no border.
FieldDecoration inputDecorationMethod(const QString &label);

// A bold title of size 16 with 8 units of space above and below.
QWidget *buildSectionTitle(const QString &title);

// A smaller semi-bold title of size 15.
class TextTitleWidget : public QLabel {
    Q_OBJECT
public:
    explicit TextTitleWidget(const QString &title, QWidget *parent = nullptr);
};

// Shorthand used by every screen: builds and shows a simple bar.
void showSimpleSnackBar(const QWidget *context, const QString &message, const QColor &textColor,
                        const QColor &background);

// The application's logo (asset "assets/logo/ovranw-v") drawn at the given size.
QPixmap appLogo(int pixelSize);
