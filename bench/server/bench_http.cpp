// Our provider against the curl command line on the same loopback server:
// one 256 MB file, then 2,000 files of 16 KB, over kept-alive connections.
#include "server/HTTPDataProvider.h"
#include "tests/support/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr qsizetype kBigSize = qsizetype(256) << 20;
constexpr int kSmallCount = 2000;
constexpr qsizetype kSmallSize = 16 << 10;
constexpr int kRounds = 3; // best of, for both sides alike

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// kB value of a line of /proc/self/status.
qint64 statusKb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(std::strlen(key) + 1));
    }
    return 0;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2654435761u * quint32(seed + 1);
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}

// Seconds curl takes for all urls in one process (one connection reused).
double curlSeconds(const QStringList &urls)
{
    QTemporaryFile config;
    config.open();
    for (const QString &url : urls)
        config.write("url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n");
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
    server.serveBytes(QStringLiteral("/big.bin"), pattern(kBigSize, 0));
    QStringList smallUrls;
    for (int i = 0; i < kSmallCount; ++i) {
        const QString path = QStringLiteral("/small/%1.bin").arg(i);
        server.serveBytes(path, pattern(kSmallSize, i));
        smallUrls.append(server.url(path));
    }
    const QString bigUrl = server.url(QStringLiteral("/big.bin"));

    THTTPDataProvider provider;
    double oursBig = 1e9, oursSmall = 1e9, curlBig = 1e9, curlSmall = 1e9;
    double rssRatio = 0;
    double firstBig = 0, firstCurlBig = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            const qint64 before = statusKb("VmRSS:");
            resetPeakRss();
            provider.URL.SetURL(bigUrl);
            const double start = now();
            const QByteArray body = provider.GetString();
            const double took = now() - start;
            if (round == 0)
                firstBig = took;
            oursBig = std::min(oursBig, took);
            const qint64 peak = statusKb("VmHWM:");
            if (body.size() != kBigSize) {
                std::fprintf(stderr, "short body: %lld\n", qlonglong(body.size()));
                return 1;
            }
            rssRatio = std::max(rssRatio, double(peak - before) * 1024.0 / double(kBigSize));
        }
        double start = now();
        for (const QString &url : smallUrls) {
            provider.URL.SetURL(url);
            if (provider.GetString().size() != kSmallSize)
                return 1;
        }
        oursSmall = std::min(oursSmall, now() - start);

        const double curlTook = curlSeconds({bigUrl});
        if (round == 0)
            firstCurlBig = curlTook;
        curlBig = std::min(curlBig, curlTook);
        curlSmall = std::min(curlSmall, curlSeconds(smallUrls));
    }
    std::printf("ours: big %.3f s, small %.3f s; curl: big %.3f s, small %.3f s\n", oursBig, oursSmall, curlBig,
                curlSmall);
    // The first big fetch fills fresh memory; later ones reuse the provider's buffer.
    std::printf("first round: ours big %.3f s, curl big %.3f s\n", firstBig, firstCurlBig);
    std::printf("figure http_big_vs_curl %.2f\n", oursBig / curlBig);
    std::printf("figure http_small_vs_curl %.2f\n", oursSmall / curlSmall);
    std::printf("figure http_big_peak_rss_ratio %.2f\n", rssRatio);
    return 0;
}
