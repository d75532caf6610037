#include "Figures.h"

#include <cstdio>
#include <iostream>
#include <vector>

void InitializeBenchmarks(int *argc, char **argv)
{
    // Placed first, so that a --benchmark_color of the caller overrides it.
    static char noColour[] = "--benchmark_color=false";
    std::vector<char *> args(argv, argv + *argc);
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
