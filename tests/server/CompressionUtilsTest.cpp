/*
 * Tests the byte decoders for gzip and zlib data, the streaming decoder they share, and extraction
 * of 7z archives into a folder. Input is built by the test server's gzip and zlib encoders, and
 * archives are packed by running the 7zz command-line tool. Every decoder takes an optional limit
 * on the decoded size and raises EDecompressionError on overflow, truncation or corruption. The
 * SevenZip fixture gives each archive test a fresh temporary folder and skips the test when 7zz
 * cannot be run. Extraction failures raise EArchiveError, and the tests check that nothing was
 * written when they do.
 */
#include "server/CompressionUtils.h"
#include "server/StreamInflater.h"
#include "tests/support/TestServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The 45-byte sentence repeated 3000 times gives 135000 bytes that compress well and span many of
// the block sizes used below.
const QByteArray kText = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(3000);

TEST(Compression, GzipAndZlibRoundTrip)
{
    EXPECT_EQ(GunzipString(TestServer::gzip(kText)), kText);
    // Empty input compressed and decoded again must come back empty, not raise.
    EXPECT_EQ(GunzipString(TestServer::gzip(QByteArray())), QByteArray());
    EXPECT_EQ(InflateBytes(TestServer::zlibDeflate(kText)), kText);

    // GunzipStream reads from the start, InflateToString from the position.
    QBuffer gz;
    gz.setData(TestServer::gzip(kText));
    gz.open(QIODevice::ReadOnly);
    // A gzip header is at least 10 bytes, so position 10 already lies in the compressed body; the
    // output can only match if the stream is rewound.
    gz.seek(10);
    EXPECT_EQ(GunzipStream(gz), kText);

    QBuffer zl;
    zl.setData("prefix" + TestServer::zlibDeflate(kText));
    zl.open(QIODevice::ReadOnly);
    // Skips exactly the 6 bytes of "prefix", so the zlib data begins at the current position.
    zl.seek(6);
    EXPECT_EQ(InflateToString(zl), kText);
}

TEST(Compression, StreamToRawStringIgnoresAndKeepsThePosition)
{
    QBuffer b;
    b.setData("abcdef");
    b.open(QIODevice::ReadOnly);
    b.seek(4);
    // The whole content comes back although the position was 4, and the position is left unchanged
    // afterwards.
    EXPECT_EQ(StreamToRawString(b), "abcdef");
    EXPECT_EQ(b.pos(), 4);
}

TEST(Compression, GzipMemberFollowedByOtherBytesStopsAtItsEnd)
{
    // Bytes after the first gzip member are dropped without an error.
    EXPECT_EQ(GunzipString(TestServer::gzip("one") + "trailing junk"), "one");
}

// Decoded data stop at the limit, also when one input block expands past it,
// in every decoder.
TEST(Compression, DecodedDataBeyondTheLimitRaise)
{
    // 10 MiB of zeros is 10485760 bytes, and the assertion below keeps its compressed form under
    // 100000 bytes, so a small input expands far past any small limit.
    const QByteArray zeros(qsizetype(10) << 20, '\0');
    const QByteArray gz = TestServer::gzip(zeros);
    const QByteArray zl = TestServer::zlibDeflate(zeros);
    ASSERT_LT(gz.size(), 100000);
    // The limit is inclusive: a limit equal to the decoded size succeeds.
    EXPECT_EQ(GunzipBytes(gz, zeros.size()).size(), zeros.size());
    EXPECT_EQ(InflateBytes(zl, zeros.size()).size(), zeros.size());
    try {
        // A limit of 10485760 - 1 = 10485759 must fail, and the message names that number.
        GunzipBytes(gz, zeros.size() - 1);
        ADD_FAILURE() << "no error";
    } catch (const EDecompressionError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Decompression error: the decoded data exceed 10485759 bytes"));
    }
    // The same 1 MiB limit is checked in the byte, string and both stream decoders.
    const qsizetype oneMB = qsizetype(1) << 20;
    EXPECT_THROW(InflateBytes(zl, oneMB), EDecompressionError);
    EXPECT_THROW(GunzipString(gz, oneMB), EDecompressionError);
    QBuffer gzStream, zlStream;
    gzStream.setData(gz);
    zlStream.setData(zl);
    gzStream.open(QIODevice::ReadOnly);
    zlStream.open(QIODevice::ReadOnly);
    EXPECT_THROW(GunzipStream(gzStream, oneMB), EDecompressionError);
    EXPECT_THROW(InflateToString(zlStream, oneMB), EDecompressionError);
}

// The one decoder, fed in blocks of any size, gives the same bytes to a sink
// as into its buffer; what follows the end of the stream is ignored by both.
TEST(Compression, SinkAndBufferFormsOfTheDecoderAgree)
{
    const QByteArray gz = TestServer::gzip(kText) + "after the end";
    // Blocks of 1 and 7 bytes split the header and the compressed body at uneven points; the last
    // size feeds everything in one call.
    for (qsizetype block : {qsizetype(1), qsizetype(7), qsizetype(4096), gz.size()}) {
        QByteArray sunk;
        TStreamInflater toSink(TStreamInflater::Format::Gzip,
                               [&sunk](const char *data, qsizetype size) { sunk.append(data, size); });
        // The buffer form is given exactly the decoded size as its limit, so it must not overflow.
        TStreamInflater toBuffer(TStreamInflater::Format::Gzip, kText.size());
        for (qsizetype at = 0; at < gz.size(); at += block) {
            toSink.Feed(gz.constData() + at, std::min(block, gz.size() - at));
            toBuffer.Feed(gz.constData() + at, std::min(block, gz.size() - at));
        }
        // Only the sink form is finished explicitly; the buffer form is checked through
        // TakeBuffer.
        toSink.Finish();
        EXPECT_EQ(sunk, kText) << block;
        EXPECT_EQ(toBuffer.TakeBuffer(), kText) << block;
    }
    // A limit one byte short raises already while feeding.
    TStreamInflater small(TStreamInflater::Format::Zlib, kText.size() - 1);
    const QByteArray zl = TestServer::zlibDeflate(kText);
    EXPECT_THROW(small.Feed(zl.constData(), zl.size()), EDecompressionError);
    TStreamInflater cut(TStreamInflater::Format::Zlib, kText.size());
    // Only half the zlib data is fed, so the stream has not ended and taking the buffer must raise
    // rather than return partial output.
    cut.Feed(zl.constData(), zl.size() / 2);
    EXPECT_FALSE(cut.Ended());
    EXPECT_THROW(cut.TakeBuffer(), EDecompressionError);
}

// Every truncated prefix and a few corruptions must raise, never return short data.
TEST(Compression, CorruptOrTruncatedInputRaises)
{
    const QByteArray gz = TestServer::gzip(kText.left(2000));
    const QByteArray zl = TestServer::zlibDeflate(kText.left(2000));
    // Prefixes grow in steps of 7 from the empty one and stop before the 8-byte gzip trailer, so
    // each cut lies in the header or the compressed data.
    for (qsizetype n = 0; n < gz.size() - 8; n += 7)
        EXPECT_THROW(GunzipString(gz.left(n)), EDecompressionError) << n;
    // For zlib the loop stops before the 4-byte checksum trailer.
    for (qsizetype n = 0; n < zl.size() - 4; n += 7)
        EXPECT_THROW(InflateBytes(zl.left(n)), EDecompressionError) << n;
    QByteArray flipped = gz;
    // Position size - 6 lies in the 4-byte CRC32 that opens the 8-byte gzip trailer; XOR with 0x55
    // always changes that byte.
    flipped[gz.size() - 6] = char(flipped[gz.size() - 6] ^ 0x55); // CRC
    EXPECT_THROW(GunzipString(flipped), EDecompressionError);
    EXPECT_THROW(GunzipString("plain text, not gzip"), EDecompressionError);
    EXPECT_THROW(InflateBytes(gz), EDecompressionError); // gzip is not zlib-wrapped
}

// Fixture for the archive tests: a temporary folder, plus helpers that write files into it and
// pack archives with 7zz.
class SevenZip : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        QProcess probe;
        // Any failure to start 7zz or a nonzero exit skips the test instead of failing it.
        probe.start(QStringLiteral("7zz"), {QStringLiteral("i")});
        if (!probe.waitForFinished() || probe.exitCode() != 0)
            GTEST_SKIP() << "7zz not installed";
    }
    QString path(const QString &relative) const { return tmp.filePath(relative); }
    // Parent folders are created first. An empty mode keeps the default permissions of the new
    // file.
    void write(const QString &relative, const QByteArray &data, QFile::Permissions mode = {})
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        if (mode)
            f.setPermissions(mode);
    }
    // Runs 7zz in workDir; names are stored as given.
    void pack(const QString &workDir, const QString &archive, const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(workDir);
        // -bso0 and -bsp0 silence 7zz's normal output and progress display, so only errors reach
        // standard error.
        p.start(QStringLiteral("7zz"), QStringList{QStringLiteral("a"), QStringLiteral("-bso0"),
                                                   QStringLiteral("-bsp0"), archive} + args);
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    QTemporaryDir tmp;
};

TEST_F(SevenZip, ExtractsEveryEntryWithFoldersAndModes)
{
    // The same mode as octal 0755.
    const auto exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    write(QStringLiteral("src/terminal"), "#!/bin/sh\necho hi\n", exec);
    write(QStringLiteral("src/data/config.ini"), "[a]\nb=c\n");
    write(QStringLiteral("src/data/deep/more/big.bin"), kText);
    QDir().mkpath(path(QStringLiteral("src/empty")));
    // Modes as a careless packer stores them: others must still not be able to
    // rewrite the installed files, and no set-id bit survives.
    write(QStringLiteral("src/data/shared.txt"), "rw for all", QFile::ReadOwner | QFile::WriteOwner |
              QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
    // Every Qt permission flag set, so the folder is packed open to everyone.
    QFile::setPermissions(path(QStringLiteral("src/empty")), QFile::Permissions(0x7777));
    write(QStringLiteral("src/setid"), "#!/bin/sh\n", exec);
    // 06755 adds the set-user-id and set-group-id bits to 0755.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("src/setid"))).constData(), 06755), 0);
    pack(path(QStringLiteral("src")), path(QStringLiteral("a.7z")),
         {QStringLiteral("terminal"), QStringLiteral("data"), QStringLiteral("empty"), QStringLiteral("setid")});

    // out/app does not exist beforehand; the checks below expect the extraction to create it.
    Extract7zArchive(path(QStringLiteral("a.7z")), path(QStringLiteral("out/app")));
    auto read = [&](const QString &r) {
        QFile f(path(r));
        // A missing file reads as a marker, so a failed comparison shows which file was absent.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(read(QStringLiteral("out/app/terminal")), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(read(QStringLiteral("out/app/data/config.ini")), "[a]\nb=c\n");
    EXPECT_EQ(read(QStringLiteral("out/app/data/deep/more/big.bin")), kText);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("out/app/empty"))).isDir());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("out/app/terminal"))).permissions() & QFile::ExeOwner);
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("out/app/data/config.ini"))).permissions() & QFile::ExeOwner);
    // The mask can only be read by setting it, so it is set to 0 and then restored.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const char *name : {"out/app/data/shared.txt", "out/app/empty", "out/app/setid", "out/app/terminal"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path(QString::fromLatin1(name))).constData(), &st), 0) << name;
        // No bit of the process mask and no set-id or sticky bit may remain. With a mask of 022,
        // for example, shared.txt must drop from 0666 to at most 0644.
        EXPECT_EQ(st.st_mode & (mask | S_ISUID | S_ISGID | S_ISVTX), 0u) << name << std::oct << " " << st.st_mode;
    }
    // Removing the set-id bits must leave the owner's execute bit.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("out/app/setid"))).permissions() & QFile::ExeOwner);
}

TEST_F(SevenZip, RefusesDangerousNamesAndLinksBeforeWritingAnything)
{
    write(QStringLiteral("work/inner/!first.txt"), "harmless");
    write(QStringLiteral("work/escape.txt"), "outside");
    QFile::link(QStringLiteral("/tmp"), path(QStringLiteral("work/inner/link")));
    // "!first.txt" sorts before the bad entry, so a check made while writing would leave it behind.
    pack(path(QStringLiteral("work/inner")), path(QStringLiteral("dotdot.7z")),
         {QStringLiteral("-spf"), QStringLiteral("!first.txt"), QStringLiteral("../escape.txt")});
    // The absolute path of escape.txt is stored as the entry name.
    pack(path(QStringLiteral("work/inner")), path(QStringLiteral("absolute.7z")),
         {QStringLiteral("-spf"), QStringLiteral("!first.txt"), path(QStringLiteral("work/escape.txt"))});
    // -snl stores the link itself rather than the folder it points to.
    pack(path(QStringLiteral("work/inner")), path(QStringLiteral("link.7z")),
         {QStringLiteral("-snl"), QStringLiteral("!first.txt"), QStringLiteral("link")});

    const struct {
        const char *archive;
        const char *entryPart;
    } cases[] = {{"dotdot.7z", "../escape.txt"}, {"absolute.7z", "escape.txt"}, {"link.7z", "link"}};
    for (const auto &c : cases) {
        const QString dest = path(QStringLiteral("dest-") + QString::fromLatin1(c.archive));
        try {
            Extract7zArchive(path(QString::fromLatin1(c.archive)), dest);
            ADD_FAILURE() << c.archive << " extracted";
        } catch (const EArchiveError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.entryPart))) << e.what();
        }
        // "!first.txt" must be absent from every destination, which proves that all entries are
        // checked before any is written.
        EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/!first.txt"))) << c.archive;
    }
    // From dest-dotdot.7z, "../escape.txt" would resolve to the temporary folder's own escape.txt.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escape.txt"))));
}

// Links already in the destination (a reused installation folder) lead nowhere.
TEST_F(SevenZip, LinksAlreadyInTheDestinationAreNotFollowed)
{
    write(QStringLiteral("src/data/config.ini"), "[a]");
    write(QStringLiteral("src/app"), "new"); // listed before "data"
    // No folder entry for "data": the file's path itself runs through the link.
    pack(path(QStringLiteral("src")), path(QStringLiteral("a.7z")),
         {QStringLiteral("app"), QStringLiteral("data/config.ini")});
    write(QStringLiteral("outside/victim"), "keep");
    QDir().mkpath(path(QStringLiteral("dest")));
    // dest/app is a file link and dest/data a folder link, both pointing outside the destination.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/victim")), path(QStringLiteral("dest/app"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("dest/data"))));
    try {
        Extract7zArchive(path(QStringLiteral("a.7z")), path(QStringLiteral("dest")));
        ADD_FAILURE() << "extracted through a link";
    } catch (const EArchiveError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("data/config.ini"))) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("outside/config.ini"))));
    // dest/app, listed first, must still be the link, so nothing was written before the failing
    // entry was checked.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dest/app"))).isSymbolicLink()) << "written before the check";
    QFile victim(path(QStringLiteral("outside/victim")));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    // The link's target keeps its content, so writing "app" did not go through the link.
    EXPECT_EQ(victim.readAll(), "keep");
}

// libarchive gives no text for most cuts; the error still says why.
TEST_F(SevenZip, TruncatedArchiveNamesTheReasonAndWritesNothing)
{
    write(QStringLiteral("src/a.txt"), kText);
    pack(path(QStringLiteral("src")), path(QStringLiteral("a.7z")), {QStringLiteral("a.txt")});
    QFile whole(path(QStringLiteral("a.7z")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Cuts at 20 bytes, at half the archive and 10 bytes short of its end.
    for (const qsizetype size : {qsizetype(20), bytes.size() / 2, bytes.size() - 10}) {
        write(QStringLiteral("cut.7z"), bytes.left(size));
        const QString dest = path(QStringLiteral("dest"));
        try {
            Extract7zArchive(path(QStringLiteral("cut.7z")), dest);
            ADD_FAILURE() << "extracted at " << size;
        } catch (const EArchiveError &e) {
            const QString prefix = QStringLiteral("Cannot read archive \"%1\": ").arg(path(QStringLiteral("cut.7z")));
            EXPECT_TRUE(e.message().startsWith(prefix)) << e.what();
            // More than 5 characters must follow the prefix, so a reason is given even when
            // libarchive supplies none.
            EXPECT_GT(e.message().size(), prefix.size() + 5) << e.what();
        }
        // The destination folder must not even be created.
        EXPECT_FALSE(QFileInfo::exists(dest)) << size;
    }
}

TEST_F(SevenZip, EntryFailingItsCrcIsRemoved)
{
    write(QStringLiteral("src/a.txt"), kText);
    // -mx0 stores the entry uncompressed, so kText appears verbatim in the archive and can be
    // found.
    pack(path(QStringLiteral("src")), path(QStringLiteral("a.7z")), {QStringLiteral("-mx0"), QStringLiteral("a.txt")});
    QFile archive(path(QStringLiteral("a.7z")));
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    QByteArray bytes = archive.readAll();
    const qsizetype stored = bytes.indexOf(kText.left(1000));
    ASSERT_GT(stored, 0) << "stored data not found";
    // Offset 500 of kText falls 5 bytes into a 45-byte sentence, on the 'u' of "quick", so '#'
    // always changes the data.
    bytes[stored + 500] = '#';
    // The same number of bytes is written back from the start, so the archive keeps its size.
    archive.seek(0);
    archive.write(bytes);
    archive.close();

    try {
        Extract7zArchive(path(QStringLiteral("a.7z")), path(QStringLiteral("dest")));
        ADD_FAILURE() << "damaged entry extracted";
    } catch (const EArchiveError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot extract archive entry \"a.txt\": "))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("CRC"))) << e.what();
    }
    // The partly written file is removed after the CRC failure.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dest/a.txt"))));
}

TEST_F(SevenZip, UnreadableArchiveRaises)
{
    write(QStringLiteral("junk.7z"), "not an archive");
    EXPECT_THROW(Extract7zArchive(path(QStringLiteral("junk.7z")), path(QStringLiteral("o"))), EArchiveError);
    // A path that does not exist raises the same error type as unreadable content.
    EXPECT_THROW(Extract7zArchive(path(QStringLiteral("none.7z")), path(QStringLiteral("o"))), EArchiveError);
}

} // namespace
