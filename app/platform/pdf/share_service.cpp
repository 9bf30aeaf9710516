/*
 * Asks where to save and then writes the bytes there. chooseSavePath() does the asking, through a
 * hook's answer or a file dialog; chooseSharePath() fixes it to PDF, and sharePdf() follows it
 * with writeShared(). An empty optional stands for both cancelling and a failed write.
 */
#include "platform/pdf/share_service.h"

#include "platform/pdf/dialog_hooks.h"
#include "platform/pdf/file_saver.h"

#include <QFileDialog>
#include <QPointer>

#include <QCoroSignal>

namespace docui {

QCoro::Task<std::optional<QString>> chooseSavePath(QString fileName, QString nameFilter,
                                                   QString suffix, QWidget *parent) {
    const QString proposal = receiptFolder() + QLatin1Char('/') +
                             safeFileName(fileName, QStringLiteral("document.") + suffix);
    // Recorded before the hook is consulted, so the proposal is known whether or not a dialog
    // opens.
    SaveDialogHook::setLastProposal(proposal);
    std::optional<QString> chosen;
    if (auto answer = SaveDialogHook::take()) {
        chosen = *answer;
    } else {
        QPointer<QFileDialog> dialog = new QFileDialog(parent);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(nameFilter);
        dialog->setDefaultSuffix(suffix);
        // Given a full path, this sets the dialog's folder as well as the name.
        dialog->selectFile(proposal);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        // The parent may have deleted the dialog during the wait; `chosen` then stays empty, as
        // after a cancel.
        if (dialog) {
            if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
                chosen = dialog->selectedFiles().constFirst();
            dialog->deleteLater();
        }
    }
    // An empty path, which a hook can also supply, counts as cancelled.
    if (!chosen || chosen->isEmpty()) co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<QString>> chooseSharePath(QString fileName, QWidget *parent) {
    co_return co_await chooseSavePath(std::move(fileName), QStringLiteral("PDF (*.pdf)"),
                                      QStringLiteral("pdf"), parent);
}

std::optional<QString> writeShared(const QString &path, const QByteArray &pdf) {
    if (!writeFileAtomically(path, pdf)) return std::nullopt;
    return path;
}

QCoro::Task<std::optional<QString>> sharePdf(QByteArray pdf, QString fileName, QWidget *parent) {
    const std::optional<QString> chosen = co_await chooseSharePath(std::move(fileName), parent);
    if (!chosen) co_return std::nullopt;
    co_return writeShared(*chosen, pdf);
}

} // namespace docui
