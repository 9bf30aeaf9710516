#pragma once
// Sharing PDF bytes on the desktop: the save dialog proposes the file name in the
// Downloads (or documents) folder, and the bytes are written where the user chose.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace docui {

// The save dialog proposing `fileName` in the receipts' folder, for files of `nameFilter`
// ("PDF (*.pdf)"), adding `suffix` to a name without one: the path chosen, nothing when
// cancelled.
QCoro::Task<std::optional<QString>> chooseSavePath(QString fileName, QString nameFilter,
                                                   QString suffix, QWidget *parent = nullptr);

// sharePdf in two steps, for a document made only once the place is chosen (a receipt is
// counted only when it really goes out): the path chosen, nothing when cancelled; then the
// path written, nothing when the write failed.
QCoro::Task<std::optional<QString>> chooseSharePath(QString fileName, QWidget *parent = nullptr);
std::optional<QString> writeShared(const QString &path, const QByteArray &pdf);

// The path written, or nothing when the dialog was cancelled or the write failed.
QCoro::Task<std::optional<QString>> sharePdf(QByteArray pdf, QString fileName,
                                             QWidget *parent = nullptr);

} // namespace docui
