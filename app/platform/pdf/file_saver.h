#pragma once
// Writing documents to disk and opening them.

#include <QByteArray>
#include <QString>

#include <optional>

namespace docui {

// Where saved receipts go. On Windows: %USERPROFILE%\Downloads when that folder exists;
// elsewhere the system's Downloads folder when it exists. Otherwise the documents
// folder (created when missing). The Downloads folder is never created.
QString receiptFolder();
// The same rule for a given profile folder (Windows form: profile + "\Downloads").
QString receiptFolderFor(const QString &userProfile);

// `name` made safe as one file name inside a folder: path separators, characters
// Windows refuses and control characters become "_", leading dots and blanks are
// dropped, and an empty result becomes `fallback`.
QString safeFileName(const QString &name, const QString &fallback);

// Writes the whole file or nothing: a temporary file in the same folder, then renamed
// over the target (replacing an earlier file of that name).
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

// Asks the system to open the file with its default application.
bool openWithDefaultApp(const QString &path);

// Writes `bytes` as `fileName` (made safe) into receiptFolder(), then opens it. The
// full path written, or nothing when the file could not be written.
std::optional<QString> saveAndOpen(const QByteArray &bytes, const QString &fileName);

} // namespace docui
