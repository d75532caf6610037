/*
 * Checks two things: reading the version block built into an ELF executable through TExeVersion,
 * and comparing and splitting dotted version texts. A file that cannot give a block must throw
 * EOSError. osErrorCodeOf turns that exception into a plain errno value, so each cause of failure
 * can be compared with one EXPECT_EQ. Non-numeric or empty version parts must throw EConvertError
 * instead.
 */
#include "loader/VersionUtils.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>

namespace {

// Returns the code of the EOSError thrown while constructing a TExeVersion for fileName, or 0 when
// construction succeeds; an exception of any other type passes on to the test and fails it.
int osErrorCodeOf(const QString &fileName)
{
    try {
        // Built only for the check its constructor makes; the object itself is never used.
        TExeVersion version(fileName);
    } catch (const EOSError &e) {
        return e.errorCode();
    }
    return 0;
}

} // namespace

TEST(ExeVersion, ReadsTheBlockCompiledIntoThisExecutable)
{
    // /proc/self/exe is the running test binary, so the expected values are the ones the build
    // compiled into it.
    const TExeVersion version(QStringLiteral("/proc/self/exe"));
    EXPECT_EQ(version.VersionString(), QStringLiteral(ZORVAN_PROJECT_VERSION));
    EXPECT_EQ(version.CharSet(), QStringLiteral("040904E4"));
    EXPECT_EQ(version.Parameter(QStringLiteral("ProductName")), QStringLiteral("Zorvan"));
    // The lowercase name still finds FileVersion, and a name the block lacks, such as Comments
    // below, yields an empty string rather than an exception.
    EXPECT_EQ(version.Parameter(QStringLiteral("fileversion")), QStringLiteral(ZORVAN_PROJECT_VERSION));
    EXPECT_EQ(version.Parameter(QStringLiteral("Comments")), QString());
    EXPECT_EQ(ExecutableVersion().VersionString(), version.VersionString());
}

TEST(ExeVersion, FileWithoutBlockRaisesOSError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text is longer than an ELF header, so the ENOEXEC expected below comes from its content
    // and not from a short file.
    file.write("not an executable at all, but long enough to hold an ELF header..............");
    file.close();

    // Each cause has its own code: a missing file gives ENOENT, a non-ELF file ENOEXEC, and a
    // valid ELF file without the block ENODATA.
    EXPECT_EQ(osErrorCodeOf(dir.filePath(QStringLiteral("missing"))), ENOENT);
    EXPECT_EQ(osErrorCodeOf(text), ENOEXEC);
    // An ELF file of the system, which has no block of ours.
    EXPECT_EQ(osErrorCodeOf(QStringLiteral("/bin/sh")), ENODATA);
}

TEST(ExeVersion, TruncatedCopiesOfTheExecutableRaiseOSError)
{
    QFile self(QStringLiteral("/proc/self/exe"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray image = self.readAll();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // The section headers sit at the end of the file: every cut loses them.
    for (const qsizetype length : {qsizetype(0), qsizetype(16), qsizetype(64), image.size() / 2, image.size() - 1}) {
        const QString path = dir.filePath(QStringLiteral("cut%1").arg(length));
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(image.left(length));
        copy.close();
        // Only a non-zero code is required here; the exact errno is not pinned for any of the cut
        // lengths.
        EXPECT_NE(osErrorCodeOf(path), 0) << "length " << length;
    }
}

TEST(VersionTexts, CompareVersions)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    // Parts compare as integers, so 4.10 is above 4.9. With equal leading parts, the text with
    // more parts is larger, so 4.5.0 is above 4.5. A trailing dot adds no part, so 4.5. equals
    // 4.5. The empty text is below any non-empty one, even 0.
    const Case cases[] = {
        {"4.5", "4.5", 0},       {"4.10", "4.9", 1},    {"4.9", "4.10", -1},
        {"4.5", "4.5.0", -1},    {"4.5.0", "4.5", 1},   {"", "1", -1},
        {"", "", 0},             {"1.0.3.120", "1.0.3.99", 1},
        {"5", "4.99.99", 1},     {"4.5.", "4.5", 0},    {"0", "", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
}

TEST(VersionTexts, NonNumericPartRaisesConversionError)
{
    try {
        CompareVersions(QStringLiteral("4.x"), QStringLiteral("4.5"));
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        // The message quotes the offending part alone, not the whole version text.
        EXPECT_EQ(e.message(), QStringLiteral("'x' is not a valid integer value"));
    }
    // An empty part between two dots is rejected, unlike the trailing dot accepted above.
    EXPECT_THROW(CompareVersions(QStringLiteral("4..5"), QStringLiteral("4.5")), EConvertError);
}

TEST(VersionTexts, NextVersionPartWalksThePartsAndStopsAtTheEnd)
{
    const QString text = QStringLiteral("12.0.345");
    // position is 1-based and, after each part, points just past the dot that follows it: reading
    // 12 moves it from 1 to 4, the 0. After 345 it is 10, two past the last of the 8 characters,
    // and later calls return -1 without moving it.
    int position = 1;
    EXPECT_EQ(NextVersionPart(text, position), 12);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(NextVersionPart(text, position), 0);
    EXPECT_EQ(NextVersionPart(text, position), 345);
    EXPECT_EQ(position, 10);
    EXPECT_EQ(NextVersionPart(text, position), -1);
    EXPECT_EQ(position, 10);
}
