// The benchmark program's entry: the every-board benchmarks are registered
// here, once the library's board table is built, then the usual run.

#include <benchmark/benchmark.h>

void register_board_benchmarks();  // boards_bench.cpp

int main(int argc, char** argv) {
  register_board_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
