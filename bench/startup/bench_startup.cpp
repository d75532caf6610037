// What a user waits for and holds at start: time from process start until the
// login dialog has been painted, and resident memory with it up, on an X
// server (Xvfb) as on a desktop, against a minimal Qt Widgets program showing
// one dialog. Also the time on the offscreen platform (no OpenGL, no X
// connection) and what linking the browser engine would add to the minimal
// program. Medians of alternating rounds, all in the same run.
#include "bench/support/Figures.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString g_installation;
QProcessEnvironment g_x11;
QProcessEnvironment g_offscreen;

void startIn(QProcess &process, const char *program, const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(g_installation);
    process.start(QString::fromUtf8(program), {});
}

// Milliseconds until the program says "shown"; -1 when it never does.
double timeToShown(const char *program, const QProcessEnvironment &environment)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    startIn(process, program, environment);
    if (!process.waitForReadyRead(20000))
        return -1;
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(20000);
    return elapsed;
}

// Resident kB of the program with its dialog up and a moment after its first
// paint (the probe's "idle"); -1 when it never gets there.
double residentKb(const char *program, const QProcessEnvironment &environment)
{
    QProcess process;
    QProcessEnvironment idle = environment;
    idle.insert(QStringLiteral("ZORVAN_PROBE_IDLE_MS"), QStringLiteral("500"));
    startIn(process, program, idle);
    QByteArray said;
    while (!said.contains("idle\n") && process.waitForReadyRead(20000))
        said += process.readAllStandardOutput();
    const double kb = said.contains("idle\n") ? double(StatusKb("VmRSS:", process.processId())) : -1;
    process.kill();
    process.waitForFinished(20000);
    return kb;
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
        state.SetIterationTime(timeToShown(program, g_x11) / 1000);
}
BENCHMARK_CAPTURE(BM_Start, loader_x11, ZORVAN_PROBE)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, minimal_qt_x11, MINIMAL_DIALOG)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Each figure alternates its own two programs, so that neither follows the
// browser engine's program, which leaves the caches full of its libraries.
// A round's ratio compares two starts a few milliseconds apart; the median
// of the ratios is what load on a shared machine disturbs least.
double compare(const char *what, const std::function<double(const char *)> &measure, const char *program,
               const char *reference, int rounds)
{
    std::vector<double> values, references, ratios;
    for (int round = 0; round < rounds; ++round) {
        values.push_back(measure(program));
        references.push_back(measure(reference));
        if (values.back() <= 0 || references.back() <= 0) {
            std::printf("%s: %s or %s did not show its dialog\n", what, program, reference);
            return -1;
        }
        ratios.push_back(values.back() / references.back());
    }
    const auto name = [](const char *Path) { return QFileInfo(QString::fromUtf8(Path)).fileName().toUtf8(); };
    std::printf("median %s: %s %.1f, %s %.1f\n", what, name(program).constData(), Median(values),
                name(reference).constData(), Median(references));
    return Median(ratios);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The demo installation without its web strip: the loader as most users start it.
    QTemporaryDir installation;
    g_installation = installation.path();
    copyInto(QStringLiteral(ZORVAN_SOURCE_DIR "/demo"), g_installation);
    copyInto(QStringLiteral(ZORVAN_SOURCE_DIR "/resource"), g_installation + QStringLiteral("/resource"));

    // An X server of the benchmark's own, whatever display the caller has:
    // the same screen for every run.
    XvfbServer x;
    if (x.display().isEmpty()) {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(x.error()));
        return 1;
    }
    g_x11 = g_offscreen = QProcessEnvironment::systemEnvironment();
    g_x11.insert(QStringLiteral("DISPLAY"), x.display());
    g_x11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    g_offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    InitializeBenchmarks(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto onX11 = [](const char *program) { return timeToShown(program, g_x11); };
    const auto offscreen = [](const char *program) { return timeToShown(program, g_offscreen); };
    const auto memory = [](const char *program) { return residentKb(program, g_x11); };
    const double startX11 = compare("ms on X11", onX11, ZORVAN_PROBE, MINIMAL_DIALOG, 31);
    const double startOffscreen = compare("ms offscreen", offscreen, ZORVAN_PROBE, MINIMAL_DIALOG, 31);
    const double resident = compare("resident kB on X11", memory, ZORVAN_PROBE, MINIMAL_DIALOG, 5);
    const double withEngine = compare("ms on X11", onX11, MINIMAL_DIALOG_WEBENGINE, MINIMAL_DIALOG, 11);
    PrintFigure("startup_vs_minimal_qt", startX11);
    PrintFigure("startup_vs_minimal_qt_offscreen", startOffscreen);
    PrintFigure("idle_rss_vs_minimal_qt", resident);
    PrintFigure("startup_webengine_linked_vs_minimal_qt", withEngine);
    return startX11 > 0 && startOffscreen > 0 && resident > 0 && withEngine > 0 ? 0 : 1;
}
