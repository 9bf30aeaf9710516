#pragma once
// Sharing PDF bytes on the desktop: the save dialog proposes the file name in the
// Downloads (or documents) folder, and the bytes are written where the user chose.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace docui {

// The path written, or nothing when the dialog was cancelled or the write failed.
QCoro::Task<std::optional<QString>> sharePdf(QByteArray pdf, QString fileName,
                                             QWidget *parent = nullptr);

} // namespace docui
