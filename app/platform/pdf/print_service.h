#pragma once
// Printing PDF bytes: the system print dialog, then every page rendered by Qt PDF onto
// the chosen printer. The same bytes are printed whatever paper the dialog picks; each
// page is scaled to fit the printable area and centred.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class QPrinter;
class QWidget;

namespace docui {

// True when the dialog was accepted and every page was sent to the printer.
QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName, QWidget *parent = nullptr);

// Renders the pages onto a printer that is already set up (no dialog). Pages are
// rendered at the printer's resolution, at most 300 dpi to bound memory.
bool renderPdfToPrinter(const QByteArray &pdf, QPrinter &printer);

} // namespace docui
