// Time from process start until the login dialog has been painted (offscreen),
// against a minimal Qt Widgets program showing one dialog; and what linking
// the browser engine would add to that minimal program. Medians of
// alternating rounds, all in the same run.
#include "bench/support/Figures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString g_installation;

// Milliseconds until the program says "shown"; -1 when it never does.
double timeToShown(const QString &program)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(g_installation);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForReadyRead(20000))
        return -1;
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(20000);
    return elapsed;
}

void copyInto(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            copyInto(entry.filePath(), to + u'/' + entry.fileName());
        else
            QFile::copy(entry.filePath(), to + u'/' + entry.fileName());
    }
}

void BM_Start(benchmark::State &state, const char *program)
{
    for (auto _ : state)
        state.SetIterationTime(timeToShown(QString::fromUtf8(program)) / 1000);
}
BENCHMARK_CAPTURE(BM_Start, loader, ZORVAN_PROBE)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, minimal_qt, MINIMAL_DIALOG)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The demo installation without its web strip: the loader as most users start it.
    QTemporaryDir installation;
    g_installation = installation.path();
    copyInto(QStringLiteral(ZORVAN_SOURCE_DIR "/demo"), g_installation);
    copyInto(QStringLiteral(ZORVAN_SOURCE_DIR "/resource"), g_installation + QStringLiteral("/resource"));

    InitializeBenchmarks(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Each figure alternates its own two programs, so that neither follows the
    // browser engine's program, which leaves the caches full of its libraries.
    // A round's ratio compares two starts a few milliseconds apart; the median
    // of the ratios is what load on a shared machine disturbs least.
    const auto compare = [](const char *Program, const char *Reference, int Rounds) {
        std::vector<double> times, references, ratios;
        for (int round = 0; round < Rounds; ++round) {
            times.push_back(timeToShown(QString::fromUtf8(Program)));
            references.push_back(timeToShown(QString::fromUtf8(Reference)));
            ratios.push_back(times.back() / references.back());
        }
        std::printf("median ms: %s %.1f, %s %.1f\n", Program, Median(times), Reference, Median(references));
        return Median(ratios);
    };
    const double loader = compare(ZORVAN_PROBE, MINIMAL_DIALOG, 31);
    const double withEngine = compare(MINIMAL_DIALOG_WEBENGINE, MINIMAL_DIALOG, 11);
    PrintFigure("startup_vs_minimal_qt", loader);
    PrintFigure("startup_webengine_linked_vs_minimal_qt", withEngine);
    return 0;
}
