// The download run against the loopback server: where each file comes from,
// how it reaches the disk, and what is left when a run is cut short.
#include "tests/update/UpdateTestSupport.h"

#include "errors/SmartException.h"
#include "server/HTTPDataProvider.h"
#include "tests/support/TestServer.h"
#include "update/PartFile.h"
#include "update/IndexNames.h"
#include "update/UpdateCache.h"
#include "xml/XML_Utils.h"
#include "update/UpdateThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Deterministic bytes that do not repeat every 256: the i / 251 term shifts the sequence, so a
// range written at the wrong offset would not match the body.
QByteArray pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

// Every file gets modified 20240102030405, the time the tests later expect on disk; extra adds
// attributes such as private or sha256.
QByteArray fileXml(const char *name, qsizetype size, const char *extra = "")
{
    return QByteArray("<file name=\"") + name + "\" size=\"" + QByteArray::number(size)
        + "\" modified=\"20240102030405\" " + extra + "/>";
}

// Sends the first half of the body and ends the answer without a length.
void serveShortWithoutLength(TestServer &server, const QString &path, const QByteArray &body)
{
    server.route(path, [body](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink &sink) {
            // Any later call writes nothing, and done() ends the chunked answer, which has no
            // Content-Length. The 100000-byte body in the test therefore stops at 50000, and only
            // the index size shows it is short.
            if (offset == 0)
                sink.write(body.constData(), size_t(body.size() / 2));
            sink.done();
            return true;
        });
    });
}

// The whole body whatever Range asks for.
void serveIgnoringRange(TestServer &server, const QString &path, const QByteArray &body)
{
    server.route(path, [body](const httplib::Request &, httplib::Response &res) {
        // The answer is 200 with the full body even when a range was asked for. The test still
        // expects the finished file to equal the body.
        res.status = 200;
        res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink &sink) {
            if (offset == 0)
                sink.write(body.constData(), size_t(body.size()));
            sink.done();
            return true;
        });
    });
}

QByteArray rangeHeader(const TestServer &server, const QString &path)
{
    // The first Range line of the latest request to the path is returned whole, or an empty array
    // if none was sent.
    for (const QByteArray &line : server.lastRequestHeaders(path)) {
        if (line.startsWith("Range:"))
            return line;
    }
    return {};
}

} // namespace

// Fixture that runs TUpdateThread against the loopback TestServer, with public files under /pub/
// and private ones under /priv/.
class UpdateThreadTest : public CacheTest {
protected:
    // Checks the index and runs the download on a thread of its own.
    std::exception_ptr download(const QByteArray &xml, const std::function<void(TUpdateThread &)> &setup = {})
    {
        m_root = index(xml.constData());
        bool fresh = false;
        // CheckCache fixes the directory and marks what the thread will fetch; m_root then serves
        // as the thread's UpdateConfig.
        CheckCache(m_root, fresh);
        m_dir = m_root->ReadAttribute(S("local_name"));
        TUpdateThread thread(nullptr);
        thread.DownloadURL = m_server.url(S("/pub/"));
        thread.PrivateDownloadURL = m_server.url(S("/priv/"));
        thread.UpdateConfig = m_root;
        // Kept at 1 so the repeated stamping in the busy-file test finishes quickly.
        thread.Engine.StampRetryDelayMs = 1;
        // The hook runs before start, so the fields and callbacks it sets are in place for the
        // whole run.
        if (setup)
            setup(thread);
        thread.start();
        thread.wait();
        // The run's error comes back as the stored exception_ptr, which is null on success.
        return thread.RaisedException;
    }
    // Leftover partial downloads are hidden files ending in .part in the application directory.
    QStringList partFiles() const { return QDir(m_dir).entryList({S(".*.part")}, QDir::Files | QDir::Hidden); }
    template <class E>
    static E raised(const std::exception_ptr &error)
    {
        // Returns the stored error as E. Any other std::exception fails the test and propagates,
        // and a null pointer fails as no error.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (const std::exception &e) {
            ADD_FAILURE() << "other error: " << e.what();
            throw;
        }
        ADD_FAILURE() << "no error";
        throw std::logic_error("no error");
    }

    TestServer m_server;
    IXMLNodePtr m_root;
    QString m_dir;
};

TEST_F(UpdateThreadTest, FilesComeFromTheirBaseDecodedAndStamped)
{
    const QByteArray dll = pattern(3000), text = pattern(1500), upper = pattern(10), secret = "private";
    const QByteArray textGz = TestServer::gzip(text), upperGz = TestServer::gzip(upper);
    // x.dll is served gzip-encoded under its plain name, so its index size is the decoded 3000.
    // The two .gz files are listed at their compressed sizes and are saved decoded without the
    // suffix, even the upper-case .GZ.
    m_server.serveBytes(S("/pub/bin/lib/x.dll"), TestServer::gzip(dll), "application/octet-stream",
                        {{"Content-Encoding", "gzip"}});
    m_server.serveBytes(S("/pub/a.txt.gz"), textGz);
    m_server.serveBytes(S("/pub/b.TXT.GZ"), upperGz);
    m_server.serveBytes(S("/priv/p.dat"), secret);
    const QByteArray xml = "<u><directory name=\"bin\"><directory name=\"lib\">" + fileXml("x.dll", dll.size())
        + "</directory></directory>" + fileXml("a.txt.gz", textGz.size()) + fileXml("b.TXT.GZ", upperGz.size())
        + fileXml("p.dat", secret.size(), "private=\"true\"") + "</u>";
    ASSERT_FALSE(download(xml));
    EXPECT_EQ(readFile(m_dir + S("bin/lib/x.dll")), dll);
    EXPECT_EQ(readFile(m_dir + S("a.txt")), text);
    EXPECT_EQ(readFile(m_dir + S("b.TXT")), upper);
    EXPECT_EQ(readFile(m_dir + S("p.dat")), secret);
    // The private file is fetched from the private base only.
    EXPECT_EQ(m_server.requestCount(S("/pub/p.dat")), 0);
    for (const char *name : {"bin/lib/x.dll", "a.txt", "b.TXT", "p.dat"})
        EXPECT_EQ(mtime(m_dir + S(name)), stamp("20240102030405").toSecsSinceEpoch()) << name;
    EXPECT_TRUE(partFiles().isEmpty());

    // The same index again finds every file in place but the one whose ".GZ"
    // is judged under its full name.
    const IXMLNodePtr again = index(xml.constData());
    bool fresh = false;
    CheckCache(again, fresh);
    // The recheck marks b.TXT.GZ alone, since only a lower-case .gz is dropped when judging, so
    // the total equals its compressed size.
    EXPECT_EQ(again->ReadAttribute(S("total_update_size")), QString::number(upperGz.size()));
}

TEST_F(UpdateThreadTest, ShortBodyIsRefusedAndTheRestFetchedWithRange)
{
    const QByteArray body = pattern(100000);
    serveShortWithoutLength(m_server, S("/pub/big.bin"), body);
    const QByteArray xml = "<u>" + fileXml("big.bin", body.size()) + "</u>";
    const std::exception_ptr error = download(xml);
    EXPECT_EQ(raised<Exception>(error).message(), S("File \"big.bin\" is incomplete: 50000 of 100000 bytes received"));
    EXPECT_FALSE(QFile::exists(m_dir + S("big.bin")));
    // The short run leaves no final file, but one part file to resume from.
    ASSERT_EQ(partFiles().size(), 1);

    m_server.serveBytes(S("/pub/big.bin"), body);
    ASSERT_FALSE(download(xml));
    // The second run resumes from the 50000 bytes already kept.
    EXPECT_EQ(rangeHeader(m_server, S("/pub/big.bin")), "Range: bytes=50000-");
    EXPECT_EQ(readFile(m_dir + S("big.bin")), body);
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(UpdateThreadTest, DownloadCutOffIsCompletedAlsoByAServerIgnoringRange)
{
    const QByteArray body = pattern(200000);
    // The test expects the first run to fail and keep 120000 bytes, as the later Range header
    // shows.
    m_server.servePartial(S("/pub/big.bin"), body, 120000, true);
    const QByteArray xml = "<u>" + fileXml("big.bin", body.size()) + "</u>";
    EXPECT_TRUE(download(xml));
    EXPECT_FALSE(QFile::exists(m_dir + S("big.bin")));
    ASSERT_EQ(partFiles().size(), 1);

    serveIgnoringRange(m_server, S("/pub/big.bin"), body);
    ASSERT_FALSE(download(xml));
    // The range asked for starts at 120000, but the answer is the whole body with status 200, and
    // the file must still come out equal to it.
    EXPECT_EQ(rangeHeader(m_server, S("/pub/big.bin")), "Range: bytes=120000-");
    EXPECT_EQ(readFile(m_dir + S("big.bin")), body);
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(UpdateThreadTest, PartHeldByAnotherLoaderIsLeftAlone)
{
    const QByteArray body = pattern(5000);
    m_server.serveBytes(S("/pub/f.bin"), body);
    const QByteArray xml = "<u>" + fileXml("f.bin", body.size()) + "</u>";
    const IXMLNodePtr probe = index(xml.constData());
    const QString dir = m_cacheRoot + AppDirectoryName(probe) + S("/");
    QDir().mkpath(dir);
    // The stem is built from the name, the index size and the index time in seconds, so this part
    // belongs to the same download. While other holds it, the run starts afresh with no Range, and
    // the part's bytes stay zzz.
    const QString stem = S("f.bin.5000-%1").arg(stamp("20240102030405").toSecsSinceEpoch());
    TPartFile other = TPartFile::Create(dir, stem, S(".part"));
    other.write("zzz", 3);
    other.keep();
    ASSERT_FALSE(download(xml));
    EXPECT_EQ(readFile(dir + S("f.bin")), body);
    EXPECT_EQ(readFile(other.path()), "zzz");
    EXPECT_EQ(rangeHeader(m_server, S("/pub/f.bin")), QByteArray());
}

TEST_F(UpdateThreadTest, CancelDuringAFileEndsWithTheAbortError)
{
    // One at a time, largest first: 1.bin is in place, 2.bin under way, 3.bin not asked for.
    m_server.serveBytes(S("/pub/1.bin"), "abcde");
    m_server.serveStall(S("/pub/2.bin"));
    m_server.serveBytes(S("/pub/3.bin"), "ab");
    const QByteArray xml = "<u>" + fileXml("3.bin", 2) + fileXml("2.bin", 3) + fileXml("1.bin", 5) + "</u>";
    // Declared outside the lambda so it outlives download. A std::thread destroyed while still
    // joinable ends the program, hence the join afterwards.
    std::thread canceller;
    const std::exception_ptr error = download(xml, [&](TUpdateThread &thread) {
        // One connection makes the files go one by one, so the cancel finds 2.bin mid-transfer and
        // 3.bin not yet started.
        thread.MaxConnections = 1;
        canceller = std::thread([this, &thread] {
            // Polls until the stalled request for 2.bin has reached the server.
            while (m_server.requestCount(S("/pub/2.bin")) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            thread.Cancel();
        });
    });
    canceller.join();
    const EHTTPDataProvider aborted = raised<EHTTPDataProvider>(error);
    // A cancel mid-file surfaces as EHTTPDataProvider with httpAborted.
    EXPECT_EQ(aborted.ErrorCode(), httpAborted);
    EXPECT_EQ(readFile(m_dir + S("1.bin")), "abcde");
    EXPECT_FALSE(QFile::exists(m_dir + S("2.bin")));
    EXPECT_EQ(m_server.requestCount(S("/pub/3.bin")), 0);
}

TEST_F(UpdateThreadTest, CancelBetweenFilesEndsAsACancel)
{
    for (const char *path : {"/pub/1.bin", "/pub/2.bin", "/pub/3.bin"})
        m_server.serveBytes(S(path), "abc");
    const QByteArray xml = "<u>" + fileXml("1.bin", 3) + fileXml("2.bin", 3) + fileXml("3.bin", 3) + "</u>";
    const std::exception_ptr error = download(xml, [](TUpdateThread &thread) {
        // Cancel while the second file is being finished: it is kept, the
        // third is never asked for, and the run does not pass for complete.
        thread.MaxConnections = 1;
        // Counts stamp calls; the second one belongs to 2.bin, which is kept while the cancel
        // stops 3.bin. The real futimens still runs, so that stamp succeeds.
        thread.Engine.SetFileTime = [&thread, stamps = 0](int fd, const struct timespec *times) mutable {
            if (++stamps == 2)
                thread.Cancel();
            return ::futimens(fd, times);
        };
    });
    EXPECT_EQ(raised<EHTTPDataProvider>(error).ErrorCode(), httpAborted);
    EXPECT_EQ(readFile(m_dir + S("2.bin")), "abc");
    EXPECT_EQ(m_server.requestCount(S("/pub/3.bin")), 0);
}

TEST_F(UpdateThreadTest, ArchivesAreUnpackedAfterTheFilesAndACancelThereEndsAsACancel)
{
    QProcess probe;
    probe.start(S("7zz"), {S("i")});
    if (!probe.waitForFinished() || probe.exitCode() != 0)
        GTEST_SKIP() << "7zz not installed";
    const QString work = m_temp.path() + S("/work/");
    writeFile(work + S("one.txt"), "1");
    writeFile(work + S("two.txt"), "2");
    QProcess zip;
    zip.setWorkingDirectory(work);
    zip.start(S("7zz"), {S("a"), S("-bd"), S("pack.7z"), S("one.txt"), S("two.txt")});
    ASSERT_TRUE(zip.waitForFinished());
    const QByteArray archive = readFile(work + S("pack.7z"));
    m_server.serveBytes(S("/pub/d/pack.7z"), archive);
    const QByteArray xml = "<u><directory name=\"d\">" + fileXml("pack.7z", archive.size()) + "</directory></u>";

    QStringList shown;
    // OnArchive runs as unpacking begins, when the progress lists the archive itself as the file
    // in flight.
    const std::exception_ptr cancelled = download(xml, [&shown](TUpdateThread &thread) {
        thread.UnpackArchives = true;
        thread.OnArchive = [&](const QString &unpacking) {
            shown << unpacking << thread.Progress().InFlight.value(0).Name;
            thread.Cancel(); // the archive's first entry is next
        };
    });
    EXPECT_EQ(shown, QStringList({S("d/pack.7z"), S("d/pack.7z")}));
    EXPECT_EQ(raised<EHTTPDataProvider>(cancelled).ErrorCode(), httpAborted);
    // The run was cancelled before any entry came out.
    EXPECT_FALSE(QFile::exists(m_dir + S("d/one.txt")));

    // A second run of the same index, without the cancel, unpacks both entries beside the archive.
    ASSERT_FALSE(download(xml, [](TUpdateThread &thread) { thread.UnpackArchives = true; }));
    EXPECT_EQ(readFile(m_dir + S("d/one.txt")), "1");
    EXPECT_EQ(readFile(m_dir + S("d/two.txt")), "2");
}

TEST_F(UpdateThreadTest, ProgramsAndScriptsCanRunOtherFilesCannot)
{
    struct Case {
        const char *name;
        QByteArray body;
        bool program;
    };
    // A file is made a program by its first bytes. The elf body and the #! scripts, one of them
    // decoded from .gz first, get 0755; the same letters out of place, a lone # and a commented
    // text get 0644.
    const Case cases[] = {
        {"elf", QByteArray("\x7f" "ELF\2\1\1", 7), true},
        {"script.sh", "#!/bin/sh\necho hi\n", true},
        {"packed.sh.gz", "#!/bin/sh\n", true},
        {"data.bin", "ELF\x7f...", false},
        {"hash", "#", false},
        {"text.txt", "# not a script\n", false},
    };
    QByteArray xml = "<u>";
    for (const Case &c : cases) {
        const QByteArray body = QByteArray(c.name).endsWith(".gz") ? TestServer::gzip(c.body) : c.body;
        m_server.serveBytes(S("/pub/") + S(c.name), body);
        xml += fileXml(c.name, body.size());
    }
    xml += "</u>";
    ASSERT_FALSE(download(xml));
    // umask can only be read by setting it, so it is set to 0 and put straight back; the expected
    // modes are masked with it.
    const mode_t mask = umask(0);
    umask(mask);
    for (const Case &c : cases) {
        // LocalFileName gives the on-disk name, without the .gz of packed.sh.gz.
        const QString local = m_dir + LocalFileName(S(c.name));
        struct stat info;
        ASSERT_EQ(stat(QFile::encodeName(local).constData(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & 07777, (c.program ? 0755u : 0644u) & ~mask) << c.name;
    }

    // A program copied from an installation made before modes were set gets them too.
    ASSERT_EQ(chmod(QFile::encodeName(m_dir + S("elf")).constData(), 0644), 0);
    // Saving index.xml makes this a finished installation the next check can copy from, and the
    // build attribute gives the next index a new directory.
    SaveXMLNodeToFile(m_dir + S("index.xml"), m_root, true);
    xml.replace("<u>", "<u build=\"2\">");
    const IXMLNodePtr next = index(xml.constData());
    bool fresh = false;
    CheckCache(next, fresh);
    struct stat copied;
    ASSERT_EQ(stat(QFile::encodeName(next->ReadAttribute(S("local_name")) + S("elf")).constData(), &copied), 0);
    // The copy gets 0755 although its source was set to 0644.
    EXPECT_EQ(copied.st_mode & 07777, 0755u & ~mask);
}

// A real file system that fills up: the test runs again in a user and mount
// namespace of its own, with a 256 KB tmpfs over the cache.
TEST_F(UpdateThreadTest, FullDiskNamesTheFileAndItsFolder)
{
    const char *const marker = "ZORVAN_SMALL_DISK";
    // Without the marker, the test reruns only itself under "unshare -r -m", in a user and mount
    // namespace of its own, with the marker set.
    if (!qEnvironmentVariableIsSet(marker)) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(marker), S("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(S("unshare"), {S("-r"), S("-m"), QCoreApplication::applicationFilePath(),
                                   S("--gtest_filter=UpdateThreadTest.FullDiskNamesTheFileAndItsFolder")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        // When unshare itself fails, its output begins with its name; that means the host offers
        // no user namespaces, so the test is skipped rather than failed.
        if (child.exitCode() != 0 && output.contains("unshare:"))
            GTEST_SKIP() << "no user namespaces here: " << output.constData();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        // A skip in the child, e.g. when no tmpfs can be mounted, would otherwise pass here
        // unnoticed.
        EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.constData();
        return;
    }
    // The tmpfs is mounted over the cache root, so the 1048576-byte body below cannot fit in 256
    // KB.
    if (mount("tmpfs", QFile::encodeName(m_cacheRoot).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
    const QByteArray body = pattern(1 << 20);
    m_server.serveBytes(S("/pub/bin/big.bin"), body);
    const std::exception_ptr error = download("<u><directory name=\"bin\">" + fileXml("big.bin", body.size())
                                              + "</directory></u>");
    const EOSError full = raised<EOSError>(error);
    EXPECT_EQ(full.errorCode(), ENOSPC);
    // The OS error keeps ENOSPC and names both the file and its folder.
    EXPECT_TRUE(full.message().contains(S("File: ") + m_dir + S("bin/big.bin"))) << full.message().toStdString();
    EXPECT_TRUE(full.message().contains(S("Folder: ") + m_dir + S("bin/"))) << full.message().toStdString();
    EXPECT_FALSE(QFile::exists(m_dir + S("bin/big.bin")));
    // Detached so the mount does not outlive the test in the child.
    umount2(QFile::encodeName(m_cacheRoot).constData(), MNT_DETACH);
}

TEST_F(UpdateThreadTest, ErrorStatusCarriesTheAnswerAndTheUrl)
{
    // A 403 answer with a body and an extra header, so that the details can be checked for both.
    m_server.serveStatus(S("/pub/a.bin"), 403, "denied here", "text/plain", {{"X-Why", "test"}});
    const std::exception_ptr error = download("<u>" + fileXml("a.bin", 5) + "</u>");
    const ESmartException wrapped = raised<ESmartException>(error);
    // The HTTP error is wrapped: ParentException holds the EHTTPProtocolError, and Details holds
    // the response headers, a blank line, the body, a blank line and the URL.
    EXPECT_TRUE(dynamic_cast<const EHTTPProtocolError *>(wrapped.ParentException()));
    EXPECT_TRUE(wrapped.Details.contains(S("X-Why: test\r\n"))) << wrapped.Details.toStdString();
    EXPECT_TRUE(wrapped.Details.endsWith(S("\r\n\r\ndenied here\r\n\r\nURL: ") + m_server.url(S("/pub/a.bin"))))
        << wrapped.Details.toStdString();
}

TEST_F(UpdateThreadTest, MissingFileNamesItsUrl)
{
    // Nothing is served at this path, and the test expects httpNotFound naming the full URL.
    const std::exception_ptr error = download("<u>" + fileXml("gone.bin", 5) + "</u>");
    const EHTTPDataProvider e = raised<EHTTPDataProvider>(error);
    EXPECT_EQ(e.ErrorCode(), httpNotFound);
    EXPECT_EQ(e.message(), S("URL: ") + m_server.url(S("/pub/gone.bin")) + S(" not found"));
}

TEST_F(UpdateThreadTest, BusyFileIsStampedAfterRetriesOrGivesUpAfterTwenty)
{
    m_server.serveBytes(S("/pub/a.bin"), "abc");
    for (const int failures : {3, 20}) {
        // Removed so that the second pass downloads again instead of finding a.bin in place and
        // stamping nothing.
        QFile::remove(m_dir + S("a.bin"));
        std::atomic<int> calls{0};
        const std::exception_ptr error = download("<u>" + fileXml("a.bin", 3) + "</u>", [&](TUpdateThread &thread) {
            // The first "failures" calls fail with ETXTBSY; after that the file is stamped for
            // real.
            thread.Engine.SetFileTime = [&, failures](int fd, const struct timespec *times) {
                if (++calls <= failures) {
                    errno = ETXTBSY;
                    return -1;
                }
                return ::futimens(fd, times);
            };
        });
        // Three failures take 4 calls and succeed; twenty failures use up all 20 attempts and end
        // with ETXTBSY.
        EXPECT_EQ(calls, failures == 3 ? 4 : 20);
        if (failures == 3) {
            EXPECT_FALSE(error);
            EXPECT_EQ(mtime(m_dir + S("a.bin")), stamp("20240102030405").toSecsSinceEpoch());
        } else {
            EXPECT_EQ(raised<EOSError>(error).errorCode(), ETXTBSY);
        }
    }
}

TEST_F(UpdateThreadTest, DigestWhenGivenMustMatch)
{
    m_server.serveBytes(S("/pub/a.txt.gz"), TestServer::gzip("hello"));
    const qsizetype size = TestServer::gzip("hello").size();
    // SHA-256 of "hello", of the bytes after decoding.
    const char *good = "sha256=\"2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824\"";
    ASSERT_FALSE(download("<u>" + fileXml("a.txt.gz", size, good) + "</u>"));
    EXPECT_EQ(readFile(m_dir + S("a.txt")), "hello");

    // Removed so the next run downloads the file again.
    QFile::remove(m_dir + S("a.txt"));
    const char *bad = "sha256=\"0000000000000000000000000000000000000000000000000000000000000000\"";
    const std::exception_ptr error = download("<u>" + fileXml("a.txt.gz", size, bad) + "</u>");
    EXPECT_EQ(raised<Exception>(error).message(), S("File \"a.txt.gz\" does not match its SHA-256 digest"));
    // A mismatch leaves neither the file nor a part behind.
    EXPECT_FALSE(QFile::exists(m_dir + S("a.txt")));
    EXPECT_TRUE(partFiles().isEmpty());

    // From a signed index a file without its digest is never installed.
    const auto signedRun = [](TUpdateThread &thread) { thread.RequireDigests = true; };
    ASSERT_FALSE(download("<u>" + fileXml("a.txt.gz", size, good) + "</u>", signedRun));
    QFile::remove(m_dir + S("a.txt"));
    const std::exception_ptr missing = download("<u>" + fileXml("a.txt.gz", size) + "</u>", signedRun);
    EXPECT_EQ(raised<Exception>(missing).message(), S("File \"a.txt.gz\" has no SHA-256 digest in the signed update index"));
    EXPECT_FALSE(QFile::exists(m_dir + S("a.txt")));
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(UpdateThreadTest, BodyLongerThanItsSizeIsRefused)
{
    m_server.serveBytes(S("/pub/a.bin"), pattern(4000));
    const std::exception_ptr error = download("<u>" + fileXml("a.bin", 1000) + "</u>");
    // 4000 bytes against the index's 1000 are refused, and no file is kept.
    EXPECT_EQ(raised<Exception>(error).message(), S("File \"a.bin\" is larger than the 1000 bytes of the update index"));
    EXPECT_FALSE(QFile::exists(m_dir + S("a.bin")));
}

TEST_F(UpdateThreadTest, SizeBelowOneIsRefusedByName)
{
    const std::exception_ptr error = download(R"(<u><directory name="d"><file name="z" size="0" modified="20240102030405"/></directory></u>)");
    // The message names the entry by its index path, joined with a backslash.
    EXPECT_EQ(raised<Exception>(error).message(), S("File size of \"d\\z\" is 0"));
}
