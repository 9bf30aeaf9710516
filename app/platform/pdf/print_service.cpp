/*
 * Delivers finished PDF bytes to a file or a CUPS queue without drawing them again. printPdf()
 * awaits choosePrinter(), which returns a QPrinter set up by the dialog or by a hook, then
 * printOn(), which branches on it: an output file name leads to writePdfFile(), a queue to
 * cupsJobFor() and submitPdfToCups(). The QPrinter only carries the choices; nothing is painted on
 * it. The network part blocks, so it runs on a worker thread with its own copies of the job and
 * bytes.
 */
#include "platform/pdf/print_service.h"

#include "platform/pdf/dialog_hooks.h"

#include <QBuffer>
#include <QPageRanges>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

#include <cups/cups.h>
#include <cups/pwg.h>

#include <algorithm>
#include <memory>

namespace docui {

namespace {

// Where Qt's print dialog keeps the queue's own choices (name, value, name, value...).
constexpr auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Writes the text as UTF-16BE behind a byte order mark, in hexadecimal, so brackets and
// backslashes need no escaping. "É" (U+00C9) becomes <FEFF00C9>; a character beyond 16 bits goes
// out as its two surrogates.
QByteArray pdfHexString(const QString &s) {
    QByteArray utf16be("\xFE\xFF", 2);
    for (const QChar c : s) {
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xFF);
    }
    return '<' + utf16be.toHex().toUpper() + '>';
}

// Portrait width and height of the printer's paper, in hundredths of a millimetre.
std::pair<int, int> paperHundredthsMm(const QPrinter &printer) {
    // CUPS looks paper up by these units with the short side first, so the sides are sorted: A4,
    // 210 x 297 mm, gives {21000, 29700}.
    const QSizeF mm = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
    const int a = qRound(mm.width() * 100), b = qRound(mm.height() * 100);
    return {std::min(a, b), std::max(a, b)};
}

// Create-Job asked of the connected server itself. (cupsCreateJob would first look the
// queue up with two more requests, each one more wait on a slow server.)
int createJob(http_t *http, const CupsJob &job, int port) {
    // Returns the new job's id, or 0 when there is no reply, a refusal or no id in the reply.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port,
                     "/printers/%s", job.queue.constData());
    ipp_t *request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    if (!job.title.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                     job.title.constData());
    cups_option_t *options = nullptr;
    int count = 0;
    // cupsAddOption replaces an earlier value of the same name, so the later entry in job.options
    // wins.
    for (const auto &[name, value] : job.options)
        count = cupsAddOption(name.constData(), value.constData(), count, &options);
    // Each call encodes just the options that belong to its group, so the same list is passed once
    // for the operation and once for the job attributes.
    cupsEncodeOptions2(request, count, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);

    const QByteArray resource = "/printers/" + job.queue;
    // cupsDoRequest frees the request itself; only the response is owned here.
    std::unique_ptr<ipp_t, void (*)(ipp_t *)> response(
        cupsDoRequest(http, request, resource.constData()), &ippDelete);
    // Successful IPP codes, including those for ignored or replaced attributes, lie below the
    // redirection range.
    if (!response || ippGetStatusCode(response.get()) >= IPP_STATUS_REDIRECTION_OTHER_SITE)
        return 0;
    ipp_attribute_t *id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
    return id ? ippGetInteger(id, 0) : 0;
}

} // namespace

// Works as an incremental update: the old bytes stay in place, and a new information dictionary, a
// one-entry cross-reference section and a trailer whose /Prev leads to the old table are appended.
// When a needed part cannot be found, the input comes back unchanged.
QByteArray withTitle(const QByteArray &pdf, const QString &title) {
    if (title.isEmpty()) return pdf;
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    const qsizetype trailerAt = pdf.lastIndexOf("trailer", startxref);
    // Only a classic cross-reference table is extended; anything else stays untouched.
    if (startxref < 0 || trailerAt < 0) return pdf;
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startxref - trailerAt));
    const QString tail = QString::fromLatin1(pdf.mid(startxref));
    const auto prev = QRegularExpression(QStringLiteral("^startxref\\s+(\\d+)")).match(tail);
    const auto root =
        QRegularExpression(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)")).match(trailer);
    const auto size = QRegularExpression(QStringLiteral("/Size\\s+(\\d+)")).match(trailer);
    if (!prev.hasMatch() || !root.hasMatch() || !size.hasMatch()) return pdf;
    const auto id = QRegularExpression(QStringLiteral("/ID\\s*\\[[^\\]]*\\]")).match(trailer);
    const auto info =
        QRegularExpression(QStringLiteral("/Info\\s+(\\d+)\\s+(\\d+)\\s+R")).match(trailer);

    // The old information dictionary is carried over, so the producer and dates stay.
    QByteArray dict = "<< >>";
    if (info.hasMatch()) {
        const QByteArray head = (info.captured(1) + ' ' + info.captured(2) + " obj").toLatin1();
        // The search runs backwards to meet the latest definition first. A hit preceded by a digit
        // belongs to a longer number, as "5 0 obj" does inside "15 0 obj", and is passed over.
        qsizetype at = pdf.lastIndexOf(head);
        while (at > 0 && QChar::fromLatin1(pdf.at(at - 1)).isDigit())
            at = pdf.lastIndexOf(head, at - 1);
        const qsizetype end = at < 0 ? -1 : pdf.indexOf("endobj", at);
        if (end > at && at >= 0) {
            const QByteArray body = pdf.mid(at + head.size(), end - at - head.size()).trimmed();
            if (!body.startsWith("<<") || !body.endsWith(">>")) return pdf;
            if (body.contains("/Title")) return pdf; // the document's own title wins
            dict = body;
        }
    }
    // mid(2) drops the old opening "<<", so the title goes in ahead of the entries carried over
    // and their closing ">>" still ends the dictionary.
    dict = "<< /Title " + pdfHexString(title) + ' ' + dict.mid(2);

    // /Size is one above the highest object number, hence the first free one: with /Size 12 the
    // new object is 12 and the new trailer says 13.
    const qint64 objectNumber = size.captured(1).toLongLong();
    QByteArray out = pdf;
    if (!out.endsWith('\n')) out += '\n';
    const qint64 objectAt = out.size();
    out += QByteArray::number(objectNumber) + " 0 obj\n" + dict + "\nendobj\n";
    const qint64 xrefAt = out.size();
    // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter and a two-byte line end.
    out += "xref\n" + QByteArray::number(objectNumber) + " 1\n" +
           QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n\r\n";
    out += "trailer\n<< /Size " + QByteArray::number(objectNumber + 1) + " /Root " +
           root.captured(1).toLatin1() + " /Info " + QByteArray::number(objectNumber) +
           " 0 R /Prev " + prev.captured(1).toLatin1();
    if (id.hasMatch()) out += ' ' + id.captured(0).toLatin1();
    out += " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

bool writePdfFile(const QByteArray &pdf, const QString &path, const QString &title) {
    // Checked before the target is touched. QSaveFile then writes beside it and replaces it only
    // in commit(), which returns false after a failed write, so an existing file survives a
    // failure.
    if (path.isEmpty() || !pdf.startsWith("%PDF-")) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(withTitle(pdf, title));
    return file.commit();
}

CupsJob cupsJobFor(const QPrinter &printer, const QString &title) {
    CupsJob job{printer.printerName().toUtf8(), title.toUtf8(), {}};
    if (QPrintEngine *engine = printer.printEngine()) {
        // These go in first so that the settings appended below replace any of the same name in
        // createJob(). A last name without a value is dropped.
        const QStringList chosen = engine->property(kCupsOptionsKey).toStringList();
        for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
            job.options.append({chosen[i].toUtf8(), chosen[i + 1].toUtf8()});
    }
    auto set = [&job](const char *name, QByteArray value) {
        job.options.append({QByteArray(name), std::move(value)});
    };

    const int copies = printer.copyCount();
    if (copies > 1) {
        set("copies", QByteArray::number(copies));
        set("multiple-document-handling", printer.collateCopies()
                                              ? "separate-documents-collated-copies"
                                              : "separate-documents-uncollated-copies");
    }
    const auto [w, h] = paperHundredthsMm(printer);
    if (w > 0 && h > 0) {
        if (pwg_media_t *media = pwgMediaForSize(w, h)) set("media", media->pwg);
    }
    // On its own paper a page prints at its size; on another it is scaled whole, never cut.
    set("print-scaling", "fit");
    const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    // Auto turns the sheet like a book, about the page's left side: that is the long edge in
    // portrait and the short edge in landscape.
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        set("sides", "one-sided");
        break;
    case QPrinter::DuplexLongSide:
        set("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        set("sides", "two-sided-short-edge");
        break;
    case QPrinter::DuplexAuto:
        set("sides", landscape ? "two-sided-short-edge" : "two-sided-long-edge");
        break;
    }
    // Without grayscale no colour option is added, which leaves the matter to the queue or to its
    // own choices copied above.
    if (printer.colorMode() == QPrinter::GrayScale) set("print-color-mode", "monochrome");
    if (printer.printRange() == QPrinter::PageRange) {
        QByteArrayList ranges;
        // A single page is still written as a range: pages 1 to 3 and 5 give "1-3,5-5".
        for (const QPageRanges::Range &r : printer.pageRanges().toRangeList())
            ranges << QByteArray::number(r.from) + '-' + QByteArray::number(r.to);
        if (!ranges.isEmpty()) set("page-ranges", ranges.join(','));
    }
    return job;
}

// Creates the job, then streams its one document over the same connection. Only a good status
// after the last byte counts as success; a failure once the job exists cancels it.
bool submitPdfToCups(const QByteArray &pdf, const CupsJob &job, const QByteArray &server, int port,
                     int timeoutMs) {
    if (job.queue.isEmpty() || pdf.isEmpty() || server.isEmpty()) return false;
    // Nobody can answer a password prompt on a terminal here: a queue asking for one fails.
    cupsSetPasswordCB2([](const char *, http_t *, const char *, const char *,
                          void *) -> const char * { return nullptr; },
                       nullptr);
    int cancel = 0;
    std::unique_ptr<http_t, void (*)(http_t *)> http(httpConnect2(server.constData(), port, nullptr,
                                                                  AF_UNSPEC, cupsEncryption(), 1,
                                                                  timeoutMs, &cancel),
                                                     &httpClose);
    if (!http) return false;
    // A silent server ends the wait instead of retrying it.
    httpSetTimeout(
        http.get(), timeoutMs / 1000.0, [](http_t *, void *) { return 0; }, nullptr);

    const int id = createJob(http.get(), job, port);
    if (id <= 0) return false;

    // The final 1 marks this as the job's last document, so the server need not wait for more.
    // CONTINUE means it is ready for data.
    bool sent = cupsStartDocument(http.get(), job.queue.constData(), id, job.title.constData(),
                                  CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    constexpr qsizetype chunk = 64 * 1024;
    // The first failed write clears `sent` and ends the loop. A PDF of 150000 bytes goes out as
    // 65536, 65536 and 18928.
    for (qsizetype at = 0; sent && at < pdf.size(); at += chunk)
        sent =
            cupsWriteRequestData(http.get(), pdf.constData() + at,
                                 size_t(std::min(chunk, pdf.size() - at))) == HTTP_STATUS_CONTINUE;
    if (sent &&
        cupsFinishDocument(http.get(), job.queue.constData()) < IPP_STATUS_REDIRECTION_OTHER_SITE)
        return true;
    // A job left without its document would wait in the queue for ever.
    cupsCancelJob2(http.get(), job.queue.constData(), id, 0);
    return false;
}

namespace {

// The document's own paper and orientation: an A5 receipt prints A5 where the printer
// has A5, a narrow receipt on its roll.
void takeDocumentPaper(QPrinter &printer, const QByteArray &pdf) {
    // Declared before the document that reads from it, so it is destroyed after it.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    // A PDF that cannot be read leaves the printer's paper as it was.
    if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() <= 0) return;
    const QSizeF pt = doc.pagePointSize(0);
    // The first page decides for the whole job. Size and orientation are set apart, so a page of
    // 842 x 595 points becomes 595 x 842 paper in landscape; a square page counts as portrait.
    const QSizeF portrait(std::min(pt.width(), pt.height()), std::max(pt.width(), pt.height()));
    printer.setPageSize(QPageSize(portrait, QPageSize::Point));
    printer.setPageOrientation(pt.width() > pt.height() ? QPageLayout::Landscape
                                                        : QPageLayout::Portrait);
}

} // namespace

QCoro::Task<std::unique_ptr<QPrinter>> choosePrinter(QByteArray paper, QString jobName,
                                                     QWidget *parent) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    takeDocumentPaper(*printer, paper);
    // A hook's answer replaces the dialog: a false first part means cancelled, and the second,
    // when set, adjusts the printer as a user would.
    if (auto answer = PrintDialogHook::take()) {
        if (!answer->first) co_return std::unique_ptr<QPrinter>();
        if (answer->second) answer->second(*printer);
        co_return printer;
    }
    // The parent may delete the dialog during the wait, hence the guarded pointer. Deletion on
    // close is switched off so that the dialog lasts until the result is in, and deleteLater()
    // then disposes of it.
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::unique_ptr<QPrinter>();
    co_return printer;
}

// A file name takes precedence over a queue. For a queue, cupsJobFor() runs on the calling thread
// and the worker gets only the finished job, so the QPrinter never crosses threads. The timeout is
// spelled out because default arguments do not apply through QtConcurrent::run.
QCoro::Task<bool> printOn(std::unique_ptr<QPrinter> printer, QByteArray pdf, QString jobName) {
    if (!printer) co_return false;
    if (!printer->outputFileName().isEmpty())
        co_return writePdfFile(pdf, printer->outputFileName(), jobName);
    if (printer->outputFormat() != QPrinter::NativeFormat || printer->printerName().isEmpty())
        co_return false;
    // The document may differ from the one the dialog was shown (a roll strip's length):
    // the job asks for the paper of what is sent.
    takeDocumentPaper(*printer, pdf);
    // The server may be slow or away: talk to it off the window's thread.
    co_return co_await QtConcurrent::run(submitPdfToCups, pdf, cupsJobFor(*printer, jobName),
                                         QByteArray(cupsServer()), ippPort(), 5000);
}

QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName, QWidget *parent) {
    // The bytes are copied here, since they are needed again for printOn(). A cancelled dialog
    // returns false, just as a failed print does.
    std::unique_ptr<QPrinter> printer = co_await choosePrinter(pdf, jobName, parent);
    if (!printer) co_return false;
    co_return co_await printOn(std::move(printer), std::move(pdf), std::move(jobName));
}

} // namespace docui
