/*
 * Shared helpers for the benchmark programs: they start Google Benchmark without colour, print
 * "figure" lines after any pending table output, take medians, read kB values from /proc status
 * files, and produce reproducible incompressible test bytes.
 */
#include "Figures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <iostream>
#include <vector>

void InitializeBenchmarks(int *argc, char **argv)
{
    // Placed first, so that a --benchmark_color of the caller overrides it.
    static char noColour[] = "--benchmark_color=false";
    std::vector<char *> args(argv, argv + *argc);
    // The flag goes right after argv[0], ahead of the caller's arguments, so a later
    // --benchmark_color from the caller wins.
    args.insert(args.begin() + (args.empty() ? 0 : 1), noColour);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}

void PrintFigure(const char *name, double value, int decimals)
{
    // The reporters write through std::cout, the figure through stdio.
    std::cout.flush();
    std::printf("figure %s %.*f\n", name, decimals, value);
    std::fflush(stdout);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Sorts a copy. Index size/2 picks the middle of 5 (index 2) and the upper middle of 4 (also
    // index 2).
    return values[values.size() / 2];
}

namespace {
std::int64_t statusKb(const char *key, const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 tests for a prefix. Skipping the key plus one character and calling
        // stoll parses the number and stops at " kB".
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(std::strlen(key) + 1));
    }
    return 0;
}
} // namespace

std::int64_t StatusKb(const char *key)
{
    return statusKb(key, "/proc/self/status");
}

std::int64_t StatusKb(const char *key, std::int64_t pid)
{
    return statusKb(key, "/proc/" + std::to_string(pid) + "/status");
}

QByteArray PatternBytes(qsizetype size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2654435761u * quint32(seed + 1);
    for (qsizetype i = 0; i < size; ++i) {
        // A linear congruential step; only the top 8 bits become each byte.
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}
