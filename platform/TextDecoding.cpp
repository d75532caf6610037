#include "TextDecoding.h"

#include "CodePage.h"

#include <QStringDecoder>

QString DecodeUnicode(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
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
