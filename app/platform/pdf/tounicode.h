#pragma once

#include <QByteArray>

namespace pdf {

// libharu gives its embedded Unicode fonts a ToUnicode stream that is an encoding CMap
// ("begincidrange"), which readers reject: copying or searching the text then fails.
// This replaces each such stream with an identity Unicode map (the fonts' codes are the
// characters' code points) and rewrites the cross-reference table to match. Bytes that
// do not have the expected shape come back unchanged.
QByteArray fixToUnicodeMaps(const QByteArray &pdf);

// The identity map written in place of each ToUnicode stream, uncompressed.
QByteArray identityUnicodeCMap();

} // namespace pdf
