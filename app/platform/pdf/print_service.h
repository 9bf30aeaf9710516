#pragma once
// Printing PDF bytes: the system print dialog, then the very bytes go out. A printer
// queue gets them as a PDF job through CUPS (text stays text, codes stay vectors; the
// queue fits the pages to its paper); "print to file" writes them as they are.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPrinter>
#include <QString>

#include <memory>
#include <utility>

class QWidget;

namespace docui {

// True when the dialog was accepted and the document reached the printer or the file.
QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName, QWidget *parent = nullptr);

// printPdf in two steps, for a document made only once the clerk has chosen where it goes
// (a receipt is counted only when it really goes out). The dialog proposes the paper of
// `paper`; nothing when it is cancelled.
QCoro::Task<std::unique_ptr<QPrinter>> choosePrinter(QByteArray paper, QString jobName,
                                                     QWidget *parent = nullptr);
// `pdf` to the printer or file chosen, on its own paper. True when it got there.
QCoro::Task<bool> printOn(std::unique_ptr<QPrinter> printer, QByteArray pdf, QString jobName);

// The bytes as they are, then an update naming them `title` when they carry no title of
// their own (the page sizes and text stay the document's).
QByteArray withTitle(const QByteArray &pdf, const QString &title);

// Print to file: `pdf` (with `title`) written to `path`.
bool writePdfFile(const QByteArray &pdf, const QString &path, const QString &title);

using CupsOptions = QList<std::pair<QByteArray, QByteArray>>;

struct CupsJob {
    QByteArray queue;
    QByteArray title;
    CupsOptions options;
};

// The job the dialog chose on `printer`: its queue, copies, paper, sides, colour, pages,
// and the queue's own choices the dialog keeps on the print engine.
CupsJob cupsJobFor(const QPrinter &printer, const QString &title);

// Sends `pdf` to the CUPS server at `server` (a host, or a socket path) and `port` as
// one application/pdf job. False when no server answers within `timeoutMs`, when a
// reply stops coming for that long, or when the job is refused. Blocking.
bool submitPdfToCups(const QByteArray &pdf, const CupsJob &job, const QByteArray &server, int port,
                     int timeoutMs = 5000);

} // namespace docui
