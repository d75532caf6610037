// Section lookup must not depend on the size of the file; loading a large
// language file is reported in MB/s.
#include "bench/support/Figures.h"
#include "localization/Ini32SaveLoad.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Set by main to a temporary directory that lasts the whole run; writeFile relies on it, so no
// benchmark may run before main has set it.
QTemporaryDir *g_dir = nullptr;

// A language-file-like text: sections of ten keys, separated by blank lines.
QByteArray languageText(int sections, qsizetype minBytes = 0)
{
    const int keysPerSection = 10;
    QByteArray text("\xEF\xBB\xBF");
    // The loop goes on until both limits are met: at least `sections` sections and at least
    // minBytes of text. With sections = 0, as BM_Load20MB calls it, only the size counts, and the
    // last section may overshoot minBytes by up to one section.
    for (int s = 0; s < sections || text.size() < minBytes; ++s) {
        text += "[Form_" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < keysPerSection; ++k)
            text += "Control_" + QByteArray::number(k) + ".Caption=Text of control " + QByteArray::number(k)
                    + " in form " + QByteArray::number(s) + " \xC3\xA4\xC3\xB6\xC3\xBC\r\n";
        text += "\r\n";
    }
    return text;
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = g_dir->filePath(name);
    QFile f(path);
    // Aborts on a failed open or a short write, so that no benchmark times a truncated file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
    return path;
}

void BM_LastSectionLookup(benchmark::State &state)
{
    const int sections = int(state.range(0));
    // The section count is part of the file name, so the Arg(10) and Arg(10000) runs each write
    // their own file.
    TIni32SaveLoad store(writeFile(QStringLiteral("s%1.ini").arg(sections), languageText(sections)));
    // Asks for the last section, e.g. "form_9" of 10. The file writes "[Form_", so the non-empty
    // check below passes only if sections are matched regardless of case.
    const QString section = QStringLiteral("form_%1").arg(sections - 1);
    const QString key = QStringLiteral("Control_9.Caption");
    // This first read is outside the timed loop. The abort keeps a lookup that finds nothing from
    // being timed as if it were fast.
    if (store.ReadString(section, key, QString()).isEmpty()) // builds the index
        std::abort();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.ReadString(section, key, QString()));
}
BENCHMARK(BM_LastSectionLookup)->Arg(10)->Arg(10000)->Repetitions(5);

void BM_Load20MB(benchmark::State &state)
{
    const QByteArray text = languageText(0, 20 * 1024 * 1024);
    const QString path = writeFile(QStringLiteral("big.ini"), text);
    for (auto _ : state) {
        // The store is built inside the loop, so every iteration loads the whole file again.
        // Reading Lines().size() keeps the load from being optimized away.
        TIni32SaveLoad store(path);
        benchmark::DoNotOptimize(store.Lines().size());
    }
    // The "bytes" counter hands the file size to Collector; main divides it by the best load time
    // to get MB/s.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_Load20MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(kFigureConsoleOptions) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Skips the aggregate rows (mean, median, stddev) that Repetitions adds, so only
            // individual repetitions compete for the minimum.
            if (run.run_type == Run::RT_Aggregate)
                continue;
            // CPU time, best repetition: the machine may be busy with other work.
            const double t = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // The first run of a name is inserted; later repetitions of the same name only replace
            // it when they are faster.
            auto [it, fresh] = seconds.emplace(run.benchmark_name(), t);
            if (!fresh && t < it->second)
                it->second = t;
            const auto bytes = run.counters.find("bytes");
            if (bytes != run.counters.end())
                fileBytes = bytes->second;
        }
    }
    std::map<std::string, double> seconds;
    double fileBytes = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    g_dir = &dir;
    InitializeBenchmarks(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    // The keys are the names Google Benchmark builds from Arg, Repetitions and MinTime, so
    // changing those changes the names. A name that is missing reads as 0 through operator[], and
    // its figure is then skipped.
    const double small = collector.seconds["BM_LastSectionLookup/10/repeats:5"];
    const double large = collector.seconds["BM_LastSectionLookup/10000/repeats:5"];
    const double load = collector.seconds["BM_Load20MB/min_time:2.000"];
    if (small > 0 && large > 0)
        PrintFigure("ini_section_lookup_10000_vs_10", large / small);
    if (load > 0)
        PrintFigure("ini_load_mb_per_s", collector.fileBytes / (1024.0 * 1024.0) / load, 1);
    return 0;
}
