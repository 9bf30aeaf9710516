#pragma once

#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/theme.h"

#include <QCoroTask>
#include <QColor>
#include <QStringList>
#include <QLabel>
#include <QPixmap>
#include <QString>

class QWidget;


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

// The seat map of a departure in a draggable sheet; resolves with the label of the free
// seat chosen, or nothing when the sheet is dismissed.
QCoro::Task<std::optional<QString>> showSeatSelectionBottomSheet(QWidget *context, QStringList seatLabels,
                                                                 int capacity);

// The application's logo (asset "assets/logo/ovranw-v") drawn at the given size.
QPixmap appLogo(int pixelSize);
