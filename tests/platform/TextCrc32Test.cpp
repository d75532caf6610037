#include "platform/TextCrc32.h"

#include <QString>

#include <gtest/gtest.h>
#include <zlib.h>

TEST(TextCrc32, AsciiOfTheTextContinuedAcrossPieces)
{
    EXPECT_EQ(TextCRC32(QStringLiteral("123456789")), 0xCBF43926u);
    EXPECT_EQ(TextCRC32(QString()), 0u);
    EXPECT_EQ(TextCRC32(QStringLiteral("caf\u00e9\u0416")), TextCRC32(QStringLiteral("caf??")));
    EXPECT_EQ(TextCRC32(u"6789", TextCRC32(u"12345")), 0xCBF43926u);

    // Longer than the conversion buffer, non-ASCII on both sides of its edges.
    QString text;
    QByteArray ascii;
    for (int i = 0; i < 10000; ++i) {
        const bool wide = i % 4095 == 0 || i % 4096 == 0 || i % 4097 == 0;
        text += wide ? QChar(0x20AC) : QChar(u'a' + i % 26);
        ascii += wide ? '?' : char('a' + i % 26);
    }
    const quint32 whole = quint32(crc32(0, reinterpret_cast<const Bytef *>(ascii.constData()), uInt(ascii.size())));
    EXPECT_EQ(TextCRC32(text), whole);
    EXPECT_EQ(TextCRC32(QStringView(text).mid(5000), TextCRC32(QStringView(text).left(5000))), whole);
}
