#pragma once

#include <QString>

class ScreenStack;

// Hands a scanned code to the scan target shown on top (see ScanTarget), or else opens
// what it names on top of the stack: a parcel of the agency (sent
// from it or coming to it), by its reference in any case, shows its details. A code that
// names nothing shows a message and changes nothing. A ticket's QR code is checked by
// the server, then its details open. False when nothing was opened.
bool openScanned(ScreenStack *stack, const QString &code);

// What a ticket receipt's QR code holds, rather than a parcel reference.
bool isTicketCode(const QString &code);
