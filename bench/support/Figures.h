#pragma once
// Headline figures of the benchmark programs: lines "figure <name> <value>"
// that scripts read with grep '^figure'.
//
// Google Benchmark's coloured table ends each row with a reset sequence that
// lands at the start of the next line, in front of whatever follows: the
// programs therefore report without colour.

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdint>

#include <vector>

// benchmark::Initialize with colour off unless the command line asks for it.
void InitializeBenchmarks(int *argc, char **argv);
// Options for a program's own console reporter: the table, no colour.
inline constexpr benchmark::ConsoleReporter::OutputOptions kFigureConsoleOptions =
    benchmark::ConsoleReporter::OO_Tabular;
// "figure <name> <value>" with `decimals` decimals, on a line of its own after
// everything written so far.
void PrintFigure(const char *name, double value, int decimals = 2);

// The middle value (the upper one of an even count); rounds of a benchmark
// alternate between the sides, and each side's figure is its median.
double Median(std::vector<double> values);
// A kB value of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when absent.
std::int64_t StatusKb(const char *key);
// The same of another process.
std::int64_t StatusKb(const char *key, std::int64_t pid);
// `size` bytes of a fixed pseudo-random pattern: incompressible test content
// that is the same for every run with the same seed.
QByteArray PatternBytes(qsizetype size, int seed);
