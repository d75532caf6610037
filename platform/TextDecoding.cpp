#include "TextDecoding.h"

#include "CodePage.h"

#include <QStringDecoder>

QString DecodeUnicode(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    // fromUtf8 is much the faster (the XML parser decodes every run): use it
    // whenever there is no leading U+FEFF for it to drop.
    if (encoding == QStringConverter::Utf8 && !bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString DecodeByByteOrderMark(QByteArrayView bytes)
{
    static const struct {
        QByteArrayView mark;
        QStringConverter::Encoding encoding;
    } marks[] = {
        {"\xEF\xBB\xBF", QStringConverter::Utf8},
        {"\xFF\xFE", QStringConverter::Utf16LE},
        {"\xFE\xFF", QStringConverter::Utf16BE},
    };
    for (const auto &m : marks)
        if (bytes.startsWith(m.mark))
            return DecodeUnicode(bytes.sliced(m.mark.size()), m.encoding);
    return AnsiToString(bytes.toByteArray());
}
