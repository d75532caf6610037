// Our provider against the curl command line on the same loopback server:
// one 256 MB file, then 2,000 files of 16 KB, over kept-alive connections.
//
// Both sides do the same work: every body ends up in memory. Ours returns it as
// a byte string; curl writes it to a file on a memory file system (/dev/shm),
// which the next round truncates. Each round starts cold on both sides: a new
// provider (so no buffer is left from an earlier round) and a new curl process.
// Rounds alternate between the two, and each side's figure is its median
// round. For comparison a line also shows curl discarding the body (/dev/null).
#include "bench/support/Figures.h"
#include "server/HTTPDataProvider.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kBigSize = qsizetype(256) << 20;
constexpr int kSmallCount = 2000;
constexpr qsizetype kSmallSize = 16 << 10;
constexpr int kRounds = 5;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Seconds curl takes for all urls in one process (one connection reused),
// every body written to output.
double curlSeconds(const QStringList &urls, const QString &output)
{
    QTemporaryFile config;
    config.open();
    for (const QString &url : urls)
        config.write("url = \"" + url.toUtf8() + "\"\noutput = \"" + output.toUtf8() + "\"\n");
    config.flush();
    QProcess curl;
    const double start = now();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-H"),
                                         QStringLiteral("Accept-Encoding: deflate, gzip"), QStringLiteral("-K"),
                                         config.fileName()});
    curl.waitForFinished(-1);
    const double seconds = now() - start;
    if (curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main()
{
    TestServer server;
    server.serveBytes(QStringLiteral("/big.bin"), PatternBytes(kBigSize, 0));
    QStringList smallUrls;
    for (int i = 0; i < kSmallCount; ++i) {
        const QString path = QStringLiteral("/small/%1.bin").arg(i);
        server.serveBytes(path, PatternBytes(kSmallSize, i));
        smallUrls.append(server.url(path));
    }
    const QString bigUrl = server.url(QStringLiteral("/big.bin"));

    QTemporaryDir shm(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/bench_http-XXXXXX")
                                                                 : QDir::tempPath() + QStringLiteral("/bench_http-XXXXXX"));
    const QString curlOut = shm.filePath(QStringLiteral("body"));

    std::vector<double> oursBig, oursSmall, curlBig, curlSmall, curlBigNull;
    double rssRatio = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            const qint64 before = StatusKb("VmRSS:");
            resetPeakRss();
            const double start = now();
            THTTPDataProvider provider;
            provider.URL.SetURL(bigUrl);
            const QByteArray body = provider.GetString();
            oursBig.push_back(now() - start);
            const qint64 peak = StatusKb("VmHWM:");
            if (body.size() != kBigSize) {
                std::fprintf(stderr, "short body: %lld\n", qlonglong(body.size()));
                return 1;
            }
            rssRatio = std::max(rssRatio, double(peak - before) * 1024.0 / double(kBigSize));
        }
        curlBig.push_back(curlSeconds({bigUrl}, curlOut));
        curlBigNull.push_back(curlSeconds({bigUrl}, QStringLiteral("/dev/null")));
        {
            const double start = now();
            THTTPDataProvider provider;
            for (const QString &url : smallUrls) {
                provider.URL.SetURL(url);
                if (provider.GetString().size() != kSmallSize)
                    return 1;
            }
            oursSmall.push_back(now() - start);
        }
        curlSmall.push_back(curlSeconds(smallUrls, curlOut));
    }
    for (int round = 0; round < kRounds; ++round) {
        std::printf("round %d: ours big %.3f s, small %.3f s; curl big %.3f s (to /dev/null %.3f s), small %.3f s\n",
                    round + 1, oursBig[size_t(round)], oursSmall[size_t(round)], curlBig[size_t(round)],
                    curlBigNull[size_t(round)], curlSmall[size_t(round)]);
    }
    std::printf("median: ours big %.3f s, small %.3f s; curl big %.3f s, small %.3f s\n", Median(oursBig),
                Median(oursSmall), Median(curlBig), Median(curlSmall));
    std::printf("ours big / curl big to /dev/null (body discarded): %.2f\n", Median(oursBig) / Median(curlBigNull));
    PrintFigure("http_big_vs_curl", Median(oursBig) / Median(curlBig));
    PrintFigure("http_small_vs_curl", Median(oursSmall) / Median(curlSmall));
    PrintFigure("http_big_peak_rss_ratio", rssRatio);
    return 0;
}
