#include "platform/pdf/print_service.h"

#include "platform/pdf/dialog_hooks.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <QCoroSignal>

#include <algorithm>

namespace docui {

bool renderPdfToPrinter(const QByteArray &pdf, QPrinter &printer) {
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() == 0) return false;

    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const double dpi = std::min(printer.resolution(), 300);
    for (int i = 0; i < doc.pageCount(); ++i) {
        if (i > 0 && !printer.newPage()) return false;
        const QSizeF pt = doc.pagePointSize(i);
        const QSize px((pt * dpi / 72.0).toSize());
        const QImage img = doc.render(i, px);
        if (img.isNull()) return false;
        const QRect area = painter.viewport();
        QSizeF target = QSizeF(pt * printer.resolution() / 72.0);
        target.scale(area.size(), Qt::KeepAspectRatio);
        const QRectF where((area.width() - target.width()) / 2,
                           (area.height() - target.height()) / 2, target.width(), target.height());
        painter.drawImage(where, img);
    }
    return painter.end();
}

QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName, QWidget *parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    {
        // Start on the document's orientation.
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buffer);
        if (doc.status() == QPdfDocument::Status::Ready && doc.pageCount() > 0) {
            const QSizeF pt = doc.pagePointSize(0);
            printer.setPageOrientation(pt.width() > pt.height() ? QPageLayout::Landscape
                                                                : QPageLayout::Portrait);
        }
    }
    if (auto answer = PrintDialogHook::take()) {
        if (!answer->first) co_return false;
        if (answer->second) answer->second(printer);
    } else {
        QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (dialog) dialog->deleteLater();
        if (result != QDialog::Accepted) co_return false;
    }
    printer.setDocName(jobName);
    co_return renderPdfToPrinter(pdf, printer);
}

} // namespace docui
