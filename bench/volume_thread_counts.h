// The arguments (code, threads) of the volume remap and warp benchmarks:
// every code on one thread and on all the machine's threads, nearest and
// linear also at 4 and 8.  With the process CPU time beside the wall time,
// the sweep tells a machine short of free cores (CPU time rising, threads
// waiting at the closing barrier) from code that stops scaling (CPU time
// flat, wall time flat).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

inline void volumeCodesAndThreads(benchmark::internal::Benchmark* b) {
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts{1};
  for (int t : {4, 8})
    if (t < all) counts.push_back(t);
  if (all > 1) counts.push_back(all);
  for (int code : {1, 2, 4, 5, 6, 7})
    for (int threads : counts)
      if (code <= 2 || threads == 1 || threads == all) b->Args({code, threads});
}
