// The update engine against plain references measured in the same run:
// - cache_check_vs_stat: CheckCache of a new index of 100,000 files that are
//   all present and up to date in its incomplete folder, against a loop that
//   calls stat on the same paths;
// - update_small_files_vs_curl: installing 2,000 files of 16 KB from the
//   loopback server against the curl command line fetching the same URLs to
//   files in one process;
// - update_big_vs_curl: one 1 GB file to disk against curl -o;
// - update_big_peak_rss_mb: peak resident memory growth while installing it;
// - update_latency_vs_curl_parallel: installing 500 files of 8 KB from the
//   loopback server holding each answer back 40 ms, as a far server would,
//   against curl --parallel --parallel-max 8 fetching them in one process;
// - update_latency_vs_serial: the same install with 8 transfers at once
//   against one at a time (one round of that);
// - update_cancel_ms: from Abort to the end of a run with 8 transfers in flight.
// - signed_install_vs_unsigned: see SignedInstall.h.
// Rounds alternate between the two sides; each side's figure is its median.
// --benchmark_filter=<regex> runs only the figures whose names match;
// --check_folders=<n> sizes the check's index (1,000 files a folder) for profiling;
// --sync_costs also prints what syncing 2,000 new files costs either way.
#include "bench/support/Figures.h"
#include "bench/update/SignedInstall.h"
#include "server/Fx_DataCasting.h"
#include "server/HTTPDataProvider.h"
#include "tests/support/TestServer.h"
#include "update/IndexNames.h"
#include "update/UpdateCache.h"
#include "update/DownloadEngine.h"
#include "update/UpdateThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The number of folders in the check's index; the default 100 × 1000 files gives 100,000 files.
// --check_folders can change it, with a floor of 1.
int checkFolders = 100;
constexpr int kCheckFilesPerFolder = 1000;
constexpr int kSmallCount = 2000;
constexpr qsizetype kSmallSize = 16 << 10;
constexpr qsizetype kBigSize = qsizetype(1) << 30;
constexpr int kRounds = 3;
constexpr int kLatencyCount = 500;
constexpr qsizetype kLatencySize = 8 << 10;
constexpr int kLatencyDelayMs = 40;
// The modified stamp of every file element. cacheCheckVsStat sets each laid-down file's time to
// it, so CheckCache finds the files up to date.
const char *const kModified = "20240102030405";

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct CpuTimes {
    double user;
    double system;
};

// User and system CPU seconds of the whole process. Taking the difference around CheckCache splits
// its time between its own work and the kernel.
CpuTimes cpuTimes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

QByteArray fileElement(const QByteArray &name, qsizetype size)
{
    return "<file name=\"" + name + "\" size=\"" + QByteArray::number(size) + "\" modified=\"" + kModified + "\"/>";
}

// Every install round gets a cache of its own.
void useCache(const QString &dataHome)
{
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
}

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Check, download and the mark of a complete folder (data synced, index.xml
// written and flushed), as an install runs them; seconds taken.
double install(const QByteArray &xml, const QString &base, int maxConnections = kDefaultMaxConnections)
{
    const double start = now();
    const IXMLNodePtr root = LoadXMLNodeFromString(QString::fromUtf8(xml));
    bool fresh = false;
    CheckCache(root, fresh);
    TUpdateThread thread(nullptr);
    thread.UpdateConfig = root;
    thread.DownloadURL = base;
    thread.MaxConnections = maxConnections;
    thread.Execute();
    // Exits the process on failure, so no figure is ever printed from a partial install.
    if (thread.RaisedException)
        fail("install failed");
    // Marking the folder complete is inside the timed span, so the figure includes syncing the
    // data and writing index.xml.
    MarkInstallationComplete(root);
    return now() - start;
}

// Seconds curl takes for all urls in one process, each body to its own file.
double curlSeconds(const QStringList &urls, const QStringList &outputs, const QStringList &extra = {})
{
    QTemporaryFile config;
    config.open();
    // outputs must be at least as long as urls; each url/output pair becomes one transfer in
    // curl's config file.
    for (qsizetype i = 0; i < urls.size(); ++i)
        config.write("url = \"" + urls[i].toUtf8() + "\"\noutput = \"" + outputs[i].toUtf8() + "\"\n");
    config.flush();
    QProcess curl;
    const double start = now();
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-H"),
                                                   QStringLiteral("Accept-Encoding: deflate, gzip"), QStringLiteral("-K"),
                                                   config.fileName()} + extra);
    // Waits without a timeout; a curl that hangs stalls the benchmark.
    curl.waitForFinished(-1);
    const double seconds = now() - start;
    if (curl.exitCode() != 0)
        fail(curl.readAllStandardError().constData());
    return seconds;
}

double cacheCheckVsStat(const QString &work)
{
    // Builds checkFolders directory elements of 1000 one-byte files each, matching the files laid
    // down below.
    QByteArray xml = "<update>";
    std::vector<QByteArray> paths;
    const QString dataHome = work + QStringLiteral("/check");
    useCache(dataHome);
    for (int d = 0; d < checkFolders; ++d) {
        xml += "<directory name=\"folder" + QByteArray::number(d) + "\">";
        for (int f = 0; f < kCheckFilesPerFolder; ++f)
            xml += fileElement("file" + QByteArray::number(f) + ".dll", 1);
        xml += "</directory>";
    }
    xml += "</update>";
    // Lay the files down as a finished download would, without index.xml.
    const IXMLNodePtr probe = LoadXMLNodeFromString(QString::fromUtf8(xml));
    const QString appDir = GetCacheRoot() + AppDirectoryName(probe) + QLatin1Char('/');
    const qint64 stamp = IndexTimeToSecs(QString::fromLatin1(kModified));
    for (int d = 0; d < checkFolders; ++d) {
        const QString folder = appDir + QStringLiteral("folder%1/").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < kCheckFilesPerFolder; ++f) {
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("file%1.dll").arg(f));
            QFile file(QString::fromUtf8(path));
            file.open(QIODevice::WriteOnly);
            file.write("x");
            file.close();
            // UTIME_OMIT leaves the access time alone; the second entry sets the modification time
            // to the index's stamp, in whole seconds.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(stamp), 0}};
            utimensat(AT_FDCWD, path.constData(), times, 0);
            paths.push_back(path);
        }
    }
    std::vector<double> ours, plain, oursUser, oursSystem;
    for (int round = 0; round < kRounds; ++round) {
        // Parsed again each round, outside the timed span, because CheckCache writes attributes
        // such as total_update_size onto the tree.
        const IXMLNodePtr root = LoadXMLNodeFromString(QString::fromUtf8(xml));
        double start = now();
        const CpuTimes cpuBefore = cpuTimes();
        bool fresh = false;
        CheckCache(root, fresh);
        ours.push_back(now() - start);
        const CpuTimes cpuAfter = cpuTimes();
        oursUser.push_back(cpuAfter.user - cpuBefore.user);
        oursSystem.push_back(cpuAfter.system - cpuBefore.system);
        // A non-zero size to update means some file was judged outdated. Failing here keeps the
        // comparison from measuring different work.
        if (GetInt64Attribute(root, QStringLiteral("total_update_size")) != 0)
            fail("files not up to date");
        start = now();
        qint64 found = 0;
        // The same paths in the same order as the index; this plain loop is the reference the
        // ratio divides by.
        for (const QByteArray &path : paths) {
            struct stat info;
            found += stat(path.constData(), &info) == 0 ? 1 : 0;
        }
        plain.push_back(now() - start);
        if (found != qint64(paths.size()))
            fail("stat failed");
    }
    std::printf("cache check: ours %.3f s (%.3f s user, %.3f s system), stat loop %.3f s\n", Median(ours),
                Median(oursUser), Median(oursSystem), Median(plain));
    {
        const IXMLNodePtr root = LoadXMLNodeFromString(QString::fromUtf8(xml));
        double start = now();
        // Timed on its own; the folder name is discarded and only the time counts.
        AppDirectoryName(root);
        const double crc = now() - start;
        start = now();
        CheckIndexNames(root);
        std::printf("  of which the folder name (index text + CRC-32) %.3f s, the name checks %.3f s\n", crc,
                    now() - start);
    }
    QDir(dataHome).removeRecursively();
    // For example, ours 0.30 s against a 0.10 s stat loop gives 3.00.
    return Median(ours) / Median(plain);
}

double smallFilesVsCurl(const QString &work)
{
    TestServer server;
    QByteArray xml = "<update>";
    QStringList urls;
    for (int i = 0; i < kSmallCount; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".bin";
        // Each file gets its own seed, so no two bodies are alike.
        server.serveBytes(QStringLiteral("/small/") + QString::fromLatin1(name), PatternBytes(kSmallSize, i));
        urls.append(server.url(QStringLiteral("/small/") + QString::fromLatin1(name)));
        xml += fileElement(name, kSmallSize);
    }
    xml += "</update>";
    std::vector<double> ours, curl;
    for (int round = 0; round < kRounds; ++round) {
        // A fresh data home per round, removed right after the install, so that no round finds
        // files already present.
        const QString dataHome = work + QStringLiteral("/small%1").arg(round);
        useCache(dataHome);
        ours.push_back(install(xml, server.url(QStringLiteral("/small/"))));
        QDir(dataHome).removeRecursively();
        const QString out = work + QStringLiteral("/curl-small%1/").arg(round);
        QDir().mkpath(out);
        QStringList outputs;
        for (int i = 0; i < kSmallCount; ++i)
            outputs.append(out + QStringLiteral("f%1.bin").arg(i));
        curl.push_back(curlSeconds(urls, outputs));
        QDir(out).removeRecursively();
    }
    std::printf("2,000 small files: ours %.3f s, curl %.3f s\n", Median(ours), Median(curl));
    return Median(ours) / Median(curl);
}

void bigVsCurl(const QString &work, double &ratio, double &peakMb)
{
    TestServer server;
    server.serveBytes(QStringLiteral("/big/big.bin"), PatternBytes(kBigSize, 7));
    const QByteArray xml = "<update>" + fileElement("big.bin", kBigSize) + "</update>";
    std::vector<double> ours, curl;
    peakMb = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString dataHome = work + QStringLiteral("/big%1").arg(round);
        useCache(dataHome);
        const qint64 before = StatusKb("VmRSS:");
        // Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its current
        // value, so peak minus before is the growth during this install. For example, 50,000 kB
        // before and 82,768 kB at peak gives 32.0 MB.
        std::ofstream("/proc/self/clear_refs") << "5";
        ours.push_back(install(xml, server.url(QStringLiteral("/big/"))));
        const qint64 peak = StatusKb("VmHWM:");
        std::printf("round %d: resident %lld kB before, peak %lld kB during the install\n", round + 1,
                    qlonglong(before), qlonglong(peak));
        // The worst round is kept, not the median.
        peakMb = std::max(peakMb, double(peak - before) / 1024.0);
        QDir(dataHome).removeRecursively();
        const QString out = work + QStringLiteral("/curl-big.bin");
        curl.push_back(curlSeconds({server.url(QStringLiteral("/big/big.bin"))}, {out}));
        QFile::remove(out);
    }
    std::printf("1 GB file: ours %.3f s, curl %.3f s\n", Median(ours), Median(curl));
    ratio = Median(ours) / Median(curl);
}

// What making 2,000 fresh small files durable costs: one syncfs of the file
// system against an fdatasync of each file (the two ways to sync before index.xml).
void syncCosts(const QString &work)
{
    std::vector<double> whole, each;
    const QByteArray data = PatternBytes(kSmallSize, 3);
    const auto writeAll = [&](const QString &folder) {
        QDir().mkpath(folder);
        QStringList names;
        for (int i = 0; i < kSmallCount; ++i) {
            names.append(folder + QStringLiteral("f%1.bin").arg(i));
            QFile file(names.last());
            file.open(QIODevice::WriteOnly);
            file.write(data);
        }
        return names;
    };
    for (int round = 0; round < kRounds; ++round) {
        const QString a = work + QStringLiteral("/sync-a%1/").arg(round);
        writeAll(a);
        double start = now();
        // syncfs on a descriptor of the directory syncs the whole file system that holds it.
        const int fd = open(QFile::encodeName(a).constData(), O_RDONLY | O_DIRECTORY);
        syncfs(fd);
        close(fd);
        whole.push_back(now() - start);
        // The second set is written fresh just before its timing, so fdatasync also finds dirty
        // data to flush.
        const QStringList names = writeAll(work + QStringLiteral("/sync-b%1/").arg(round));
        start = now();
        for (const QString &name : names) {
            const int file = open(QFile::encodeName(name).constData(), O_RDONLY);
            fdatasync(file);
            close(file);
        }
        each.push_back(now() - start);
        QDir(a).removeRecursively();
        QDir(work + QStringLiteral("/sync-b%1/").arg(round)).removeRecursively();
    }
    std::printf("sync of 2,000 new 16 KB files: syncfs %.3f s, fdatasync of each %.3f s\n", Median(whole), Median(each));
}

void latency(const QString &work, bool againstCurl, bool againstSerial, double &vsCurl, double &vsSerial)
{
    TestServer server;
    QByteArray xml = "<update>";
    QStringList urls;
    for (int i = 0; i < kLatencyCount; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".bin";
        server.serveBytes(QStringLiteral("/far/") + QString::fromLatin1(name), PatternBytes(kLatencySize, i));
        urls.append(server.url(QStringLiteral("/far/") + QString::fromLatin1(name)));
        xml += fileElement(name, kLatencySize);
    }
    xml += "</update>";
    // The delay is set after all paths are served and applies to every answer from then on.
    server.setAnswerDelay(kLatencyDelayMs);
    const QString base = server.url(QStringLiteral("/far/"));
    std::vector<double> ours, curl;
    for (int round = 0; round < kRounds; ++round) {
        const QString dataHome = work + QStringLiteral("/far%1").arg(round);
        useCache(dataHome);
        ours.push_back(install(xml, base));
        QDir(dataHome).removeRecursively();
        // Our install is timed even without curl, because the serial ratio uses its median.
        if (!againstCurl)
            continue;
        const QString out = work + QStringLiteral("/curl-far%1/").arg(round);
        QDir().mkpath(out);
        QStringList outputs;
        for (int i = 0; i < kLatencyCount; ++i)
            outputs.append(out + QStringLiteral("f%1.bin").arg(i));
        // curl is allowed 8 transfers at once, matching the "8 at once" the printed line gives for
        // ours.
        curl.push_back(curlSeconds(urls, outputs,
                                   {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QStringLiteral("8")}));
        QDir(out).removeRecursively();
    }
    std::printf("500 files of 8 KB, each answer 40 ms late: ours (8 at once) %.3f s", Median(ours));
    if (againstCurl) {
        std::printf(", curl --parallel-max 8 %.3f s", Median(curl));
        vsCurl = Median(ours) / Median(curl);
    }
    if (againstSerial) {
        // One round: one at a time takes half a minute.
        const QString dataHome = work + QStringLiteral("/serial");
        useCache(dataHome);
        // Runs only once: 500 answers 40 ms late, one at a time, means at least 20 s of waiting
        // alone.
        const double serial = install(xml, base, 1);
        QDir(dataHome).removeRecursively();
        std::printf(", ours one at a time %.3f s", serial);
        // Below 1 means the parallel install was faster than the serial one.
        vsSerial = Median(ours) / serial;
    }
    std::printf("\n");
}

// Milliseconds from Abort until Run has returned, 8 transfers in flight.
double cancelMs(const QString &work)
{
    TestServer server;
    QDir().mkpath(work);
    QList<TDownloadFile> files;
    for (int i = 0; i < kDefaultMaxConnections; ++i) {
        const QString path = QStringLiteral("/held/h%1.bin").arg(i);
        // Each 1 MB file is held back partway; the wait below needs 64 KB per file in total before
        // calling Abort.
        server.servePartial(path, PatternBytes(1 << 20, i), 64 << 10, false);
        TDownloadFile f;
        f.RelativeName = f.LocalName = QStringLiteral("h%1.bin").arg(i);
        f.Folder = work + QStringLiteral("/");
        f.URL = server.url(path);
        f.Size = 1 << 20;
        files.append(f);
    }
    std::vector<double> took;
    for (int round = 0; round < 11; ++round) {
        TDownloadEngine engine;
        double aborted = 0, returned = 0;
        // Run goes on its own thread so the main thread can call Abort. Only an EHTTPDataProvider
        // exception sets returned; a normal return leaves it 0 and fails the check.
        std::thread runner([&] {
            try {
                engine.Run(files);
            } catch (const EHTTPDataProvider &) {
                returned = now();
            }
        });
        // For example, 8 transfers × 65,536 bytes = 524,288 bytes must be done before Abort.
        const qint64 held = qint64(kDefaultMaxConnections) * (64 << 10);
        while (engine.Progress().DoneBytes < held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        aborted = now();
        engine.Abort();
        runner.join();
        if (returned == 0)
            fail("cancel did not end the run");
        took.push_back((returned - aborted) * 1000);
        // Lets the server finish its held answers before the next round starts.
        server.releaseStalled();
        // The folder is emptied and recreated, so the next round starts without partial files.
        QDir(work).removeRecursively();
        QDir().mkpath(work);
    }
    std::printf("cancel with 8 transfers in flight: median %.3f ms, longest %.3f ms\n", Median(took),
                *std::max_element(took.begin(), took.end()));
    return Median(took);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // "." matches any non-empty name, so every figure runs unless a filter is given.
    QRegularExpression filter(QStringLiteral("."));
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--benchmark_filter=")))
            filter.setPattern(arg.section(QLatin1Char('='), 1));
        else if (arg.startsWith(QLatin1String("--check_folders=")))
            checkFolders = std::max(1, arg.section(QLatin1Char('='), 1).toInt());
    }
    // The match is unanchored; for example, a filter of "latency" selects both latency figures.
    const auto wanted = [&](const char *figure) { return filter.match(QLatin1String(figure)).hasMatch(); };
    // The work folder is removed when work goes out of scope at the end of main.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench_update-XXXXXX"));
    std::vector<std::pair<const char *, double>> figures;
    if (wanted("cache_check_vs_stat"))
        figures.emplace_back("cache_check_vs_stat", cacheCheckVsStat(work.path()));
    if (wanted("update_small_files_vs_curl"))
        figures.emplace_back("update_small_files_vs_curl", smallFilesVsCurl(work.path()));
    if (wanted("signed_install_vs_unsigned"))
        figures.emplace_back("signed_install_vs_unsigned", SignedInstallVsUnsigned(work.path()));
    // Both big figures come from one measurement, so both are printed if either is wanted.
    if (wanted("update_big_vs_curl") || wanted("update_big_peak_rss_mb")) {
        double big = 0, peakMb = 0;
        bigVsCurl(work.path(), big, peakMb);
        figures.emplace_back("update_big_vs_curl", big);
        figures.emplace_back("update_big_peak_rss_mb", peakMb);
    }
    // Only prints its lines; it yields no figure.
    if (app.arguments().contains(QStringLiteral("--sync_costs")))
        syncCosts(work.path());
    const bool vsCurl = wanted("update_latency_vs_curl_parallel"), vsSerial = wanted("update_latency_vs_serial");
    if (vsCurl || vsSerial) {
        double curlRatio = 0, serialRatio = 0;
        latency(work.path(), vsCurl, vsSerial, curlRatio, serialRatio);
        if (vsCurl)
            figures.emplace_back("update_latency_vs_curl_parallel", curlRatio);
        if (vsSerial)
            figures.emplace_back("update_latency_vs_serial", serialRatio);
    }
    if (wanted("update_cancel_ms"))
        figures.emplace_back("update_cancel_ms", cancelMs(work.path() + QStringLiteral("/cancel")));
    for (const auto &[name, value] : figures)
        PrintFigure(name, value, std::strcmp(name, "update_big_peak_rss_mb") == 0 || std::strcmp(name, "update_cancel_ms") == 0 ? 3 : 2);
    return 0;
}
