#pragma once
// What the picture programs share: the folder, saving a widget, waiting, and the
// window drawn at a narrow size and at desktop sizes.

#include "ui_support.h"

#include <QCoroTask>
#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace render {

void setFolder(const QString &folder);
QString folder();
// Saves the widget as NAME.png in the folder and prints the path.
void save(QWidget &w, const QString &name);
int count();
// Writes a document's bytes as NAME.pdf in the folder (nothing for no document).
void savePdf(const QString &name, const std::optional<QByteArray> &bytes);
QCoro::Task<void> settle(int ms = 120);
// The window at 460×820, 1100×760, 1280×800 and 1920×1080: NAME_460.png and so on.
QCoro::Task<void> shoot(uitest::Env &env, const QString &name);

// The parcel counter's screens.
QCoro::Task<void> colisStates();
// The ticket counter's screens.
QCoro::Task<void> ticketStates();
// The arrivals tab, the handover and the history.
QCoro::Task<void> arrivagesStates();
// The first start's server address question.
QCoro::Task<void> serverAddressStates();

// A picture program's main: offscreen unless QT_QPA_PLATFORM says otherwise, the folder
// from the first argument, the application's theme, then `all` once the event loop
// turns, the count printed and the program ended. 2 with a usage line when no folder.
int run(int argc, char *argv[], const char *program, QCoro::Task<void> (*all)());

} // namespace render
