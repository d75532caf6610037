// Parses a generated update index into a document tree and compares the
// throughput with libexpat reading the same bytes with empty handlers.
#include "bench/support/Figures.h"
#include "xml/TrevixXMLDocument.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// An update index of fileCount files spread over nested directories, shaped as
// the update server writes it (about 100 bytes per file entry).
QByteArray makeIndex(int fileCount)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<index name=\"\">\r\n";
    int written = 0;
    int dir = 0;
    while (written < fileCount) {
        const QByteArray d = QByteArray::number(dir++);
        xml += "  <directory name=\"module" + d + "\" modified=\"20240102030405\">\r\n";
        xml += "    <directory name=\"lib\" modified=\"20240102030405\">\r\n";
        for (int i = 0; i < 50 && written < fileCount; ++i, ++written) {
            xml += "      <file name=\"terminal_component_" + QByteArray::number(written)
                   + ".dll.gz\" size=\"" + QByteArray::number(1000 + written * 7 % 900000)
                   + "\" modified=\"20240102" + QByteArray::number(100000 + written % 9000) + "\"/>\r\n";
        }
        xml += "    </directory>\r\n  </directory>\r\n";
    }
    xml += "</index>\r\n";
    return xml;
}

// Parsing only: making and freeing the document or the parser stay outside the
// measured time on both sides.
struct OurParse {
    TTrevixXMLDocument document;
    void run(const QByteArray &xml)
    {
        document.LoadFromBuffer(xml);
        benchmark::DoNotOptimize(document.RootElement());
    }
};

void XMLCALL onStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL onEnd(void *, const XML_Char *) {}
void XMLCALL onText(void *, const XML_Char *, int) {}

struct ExpatParse {
    XML_Parser parser = nullptr;
    ExpatParse()
    {
        parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onText);
    }
    ~ExpatParse() { XML_ParserFree(parser); }
    void run(const QByteArray &xml)
    {
        if (XML_Parse(parser, xml.constData(), int(xml.size()), 1) != XML_STATUS_OK)
            std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
    }
};

// CPU time of this process, so that other load on the machine counts less.
double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One parse with a fresh parser, in CPU seconds.
template <typename Parse>
double timeOnce(const QByteArray &xml)
{
    auto parse = std::make_unique<Parse>();
    const double start = cpuSeconds();
    parse->run(xml);
    return cpuSeconds() - start;
}

// Mean time of one parse over the given documents, all trees kept until the end.
double coldSmallParse(const std::vector<QByteArray> &documents)
{
    std::vector<std::unique_ptr<OurParse>> parses;
    double total = 0;
    for (const QByteArray &xml : documents) {
        parses.push_back(std::make_unique<OurParse>());
        const double start = cpuSeconds();
        parses.back()->run(xml);
        total += cpuSeconds() - start;
    }
    return total / double(documents.size());
}

const QByteArray &index10MB()
{
    static const QByteArray xml = makeIndex(100000);
    return xml;
}

// Google Benchmark's view of the same two parses, for the detailed table.
template <typename Parse>
void BM_Parse(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto parse = std::make_unique<Parse>();
        state.ResumeTiming();
        parse->run(index10MB());
        state.PauseTiming();
        parse.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * index10MB().size());
}
BENCHMARK_TEMPLATE(BM_Parse, OurParse)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Parse, ExpatParse)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    InitializeBenchmarks(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Both figures are medians of ratios taken in alternating rounds, so that a
    // busy moment of the machine or the heap's state hits both sides alike.
    const QByteArray &big = index10MB();
    // Ten separate copies of the 1 MB index, each parsed once into a document
    // that stays alive: like the 10 MB parse, every parse then reads input and
    // writes tree memory that is not already in the cache, so the figure shows
    // how the parser scales and not how much of a small run fits in the cache.
    std::vector<QByteArray> smalls;
    for (int k = 0; k < 10; ++k)
        smalls.push_back(makeIndex(10000));
    const QByteArray &small = smalls.front();
    std::vector<double> versusExpat;
    std::vector<double> scaling;
    for (int round = 0; round < 9; ++round) {
        const double ours = timeOnce<OurParse>(big);
        versusExpat.push_back(timeOnce<ExpatParse>(big) / ours);
        scaling.push_back(ours / coldSmallParse(smalls));
    }
    std::printf("index sizes: %.2f MB and %.2f MB\n", big.size() / 1e6, small.size() / 1e6);
    PrintFigure("xml_parse_vs_expat", Median(versusExpat));
    PrintFigure("xml_parse_scaling_10x", Median(scaling));
    return 0;
}
