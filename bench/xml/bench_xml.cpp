// Parses a generated update index into a document tree and compares the
// throughput with libexpat reading the same bytes with empty handlers.
#include "xml/TrevixXMLDocument.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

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

// Best of several runs, in seconds; each run gets a fresh parser.
template <typename Parse>
double bestTime(const QByteArray &xml, int runs)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto parse = std::make_unique<Parse>();
        const double start = cpuSeconds();
        parse->run(xml);
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

const QByteArray &index10MB()
{
    static const QByteArray xml = makeIndex(100000);
    return xml;
}

void BM_ParseIntoTree(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto parse = std::make_unique<OurParse>();
        state.ResumeTiming();
        parse->run(index10MB());
        state.PauseTiming();
        parse.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * index10MB().size());
}
BENCHMARK(BM_ParseIntoTree)->Unit(benchmark::kMillisecond);

void BM_ExpatEmptyHandlers(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto parse = std::make_unique<ExpatParse>();
        state.ResumeTiming();
        parse->run(index10MB());
        state.PauseTiming();
        parse.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * index10MB().size());
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const QByteArray &big = index10MB();
    const QByteArray small = makeIndex(10000);
    const double ours = bestTime<OurParse>(big, 7);
    const double expat = bestTime<ExpatParse>(big, 7);
    const double ours1MB = bestTime<OurParse>(small, 21);
    std::printf("index sizes: %.2f MB and %.2f MB\n", big.size() / 1e6, small.size() / 1e6);
    std::printf("figure xml_parse_vs_expat %.2f\n", expat / ours);
    std::printf("figure xml_parse_scaling_10x %.2f\n", ours / ours1MB);
    return 0;
}
