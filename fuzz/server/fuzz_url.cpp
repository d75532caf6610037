// Request addresses: SetURL over arbitrary text, then URL_String with the
// input's bytes as parameters in both encodings.
#include "platform/Exceptions.h"
#include "server/HTTPDataProvider.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    TURL url;
    try {
        url.SetURL(text);
    } catch (const EConvertError &) {
        return 0; // a port that is not a number
    }
    if (url.Protocol != QStringLiteral("file")) {
        // Writing and parsing again must give the same address.
        const QString written = url.URL_String();
        TURL again;
        again.SetURL(written);
        if (again.URL_String() != written)
            std::abort();
    }
    const qsizetype prefix = url.URL_String().size() + 1; // up to and including "?"
    url.Parameters.Add(text);
    url.Parameters.Add(QStringLiteral("k=") + text);
    for (bool utf8 : {false, true}) {
        url.UTF8_Parameters = utf8;
        const QString query = url.URL_String().mid(prefix);
        for (QChar c : query) {
            if (c.unicode() > 0x7E || c.unicode() <= 0x20)
                std::abort(); // the encoded query is plain ASCII
        }
    }
    const QString encoded = URLEncode(bytes);
    if (encoded.size() < qsizetype(size))
        std::abort();
    return 0;
}
