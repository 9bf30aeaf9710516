#pragma once
// The marks of a reprinted receipt. A receipt's print or share number comes from the
// server's counter: 1 is the original, 2 and later are duplicates.

#include "documents/roll_layout.h"
#include "platform/pdf/pdf_layout.h"

#include <QString>

namespace duplicata {

// Whether the receipt of that number is a duplicate (2 and later).
inline bool marked(int numero) {
    return numero >= 2;
}
// "DUPLICATA n° 2", written near the receipt's reference.
QString line(int numero);
// A part of a sheet receipt with "DUPLICATA" outlined across it.
pdf::NodeP across(pdf::NodeP part);
// The bold banner that opens each part of a roll receipt (grey does not print well on a
// thermal head).
pdf::NodeP banner(const roll::Paper &paper);

} // namespace duplicata
