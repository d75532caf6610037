#pragma once

#include <QStringView>
#include <QtGlobal>

// zlib's CRC-32 of the text as 7-bit ASCII; characters above 127 count as "?".
// With previous, the CRC of earlier text is continued: the CRC of a text
// taken in pieces equals that of the whole.
quint32 TextCRC32(QStringView text, quint32 previous = 0);
