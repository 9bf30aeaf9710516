#pragma once
// Printing PDF bytes: the system print dialog, then the very bytes go out. A printer
// queue gets them as a PDF job through CUPS (text stays text, codes stay vectors; the
// queue fits the pages to its paper); "print to file" writes them as they are.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <utility>

class QPrinter;
class QWidget;

namespace docui {

// True when the dialog was accepted and the document reached the printer or the file.
QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName, QWidget *parent = nullptr);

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
