// signed_install_vs_unsigned: the same 2,000-file update, built and signed by
// the publisher's code, installed from the loopback server by a loader with
// update keys (index and signature fetched, verified before parsing, digests
// required, the published time checked and remembered) and by one without
// (the index alone; the digests it carries are checked all the same).
#include "bench/update/SignedInstall.h"

#include "bench/support/Figures.h"
#include "publish/PublishKeys.h"
#include "publish/Publisher.h"
#include "server/HTTPDataProvider.h"
#include "tests/support/TestServer.h"
#include "update/IndexSignature.h"
#include "update/UpdateCache.h"
#include "update/UpdateThread.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFiles = 2000;
constexpr qsizetype kFileSize = 16 << 10;
// The two sides differ by a few milliseconds in half a second: more rounds
// than the other figures, so that a busy machine's noise does not decide.
constexpr int kRounds = 15;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QByteArray get(const QString &url)
{
    THTTPDataProvider http;
    http.SetCompression(true);
    http.URL.SetURL(url);
    return http.GetString();
}

// One install into a cache of its own; seconds from the index request to the last file in place.
double install(const QString &base, const QList<QByteArray> *keys, const QString &cacheHome)
{
    qputenv("XDG_DATA_HOME", cacheHome.toUtf8());
    const double start = now();
    const QString indexURL = base + QStringLiteral("index.xml");
    const QByteArray bytes = get(indexURL);
    if (keys)
        VerifyIndexSignature(*keys, bytes, get(indexURL + IndexSignatureSuffix), indexURL);
    const IXMLNodePtr root = LoadXMLNodeFromString(QString::fromUtf8(bytes));
    if (keys)
        TPublishedStore(TPublishedStore::PathIn(GetCacheRoot())).Accept(indexURL, CheckSignedIndexContent(root, indexURL));
    bool fresh = false;
    CheckCache(root, fresh, keys != nullptr);
    TUpdateThread thread(nullptr);
    thread.UpdateConfig = root;
    thread.DownloadURL = base;
    thread.RequireDigests = keys != nullptr;
    thread.Execute();
    if (thread.RaisedException) {
        std::fprintf(stderr, "signed install: the install failed\n");
        std::exit(1);
    }
    MarkInstallationComplete(root);
    const double seconds = now() - start;
    QDir(cacheHome).removeRecursively();
    return seconds;
}

} // namespace

double SignedInstallVsUnsigned(const QString &work)
{
    const QString source = work + QStringLiteral("/signed-source");
    for (int i = 0; i < kFiles; ++i) {
        QDir().mkpath(source + QStringLiteral("/d%1").arg(i / 100));
        QFile file(source + QStringLiteral("/d%1/f%2.bin").arg(i / 100).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(PatternBytes(kFileSize, i)) != kFileSize)
            std::exit(1);
    }
    const QString key = work + QStringLiteral("/signed-publisher.pem");
    const QList<QByteArray> keys{ParseUpdateKey(GenerateKeyFile(key))};
    TPublishOptions options;
    options.KeyPath = key;
    const QString out = work + QStringLiteral("/signed-out");
    BuildUpdateFolder(source, out, options);

    // Served from memory, as for the other install figures.
    TestServer server;
    for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        server.serveBytes(QStringLiteral("/u/") + QDir(out).relativeFilePath(path), file.readAll());
    }
    const QString base = server.url(QStringLiteral("/u/"));
    // Not measured: the first install pays for what any first one does (libcrypto, connections, the first sync).
    install(base, &keys, work + QStringLiteral("/warm-up"));
    std::vector<double> signedTimes, unsignedTimes, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const auto withKeys = [&] { signedTimes.push_back(install(base, &keys, work + QStringLiteral("/signed-cache"))); };
        const auto without = [&] { unsignedTimes.push_back(install(base, nullptr, work + QStringLiteral("/unsigned-cache"))); };
        // Each side goes first every other round.
        if (round % 2 == 0) {
            withKeys();
            without();
        } else {
            without();
            withKeys();
        }
        ratios.push_back(signedTimes.back() / unsignedTimes.back());
    }
    std::printf("2,000 files signed: with keys %.3f s, without %.3f s (medians)\n", Median(signedTimes),
                Median(unsignedTimes));
    QDir(source).removeRecursively();
    QDir(out).removeRecursively();
    // The ratio of each round's neighbours: a busy machine slows both alike.
    return Median(ratios);
}
