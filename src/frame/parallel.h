// The split of a volume call over the library's threads: the destination
// depth is divided evenly among the threads that really take part, the last
// thread also takes the remainder, all meet at a barrier, and each runs the
// serial routine on its slices and its part of the work buffer.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "ozmcore.h"

namespace ozmr {

// The thread count handed to OpenMP: the core library may answer 0 or less.
inline int ownRequestThreads() { return std::max<int32_t>(1, ownGetNumThreads()); }

// Runs fn(firstSlice, sliceCount, bufferPart) on each thread that gets at
// least one slice.  Thread t of n takes the part of the work buffer that
// begins t * totalBytes / n bytes into it (formed in 64 bits); a null buffer
// gives every thread a null part.
template <typename Fn>
void ownParallelSlabs(int32_t depth, uint8_t* buffer, int64_t totalBytes, Fn&& fn) {
  int taking = 1;
  int32_t perThread = 0;
#pragma omp parallel num_threads(ownRequestThreads())
  {
#pragma omp master
    {
      taking = omp_get_num_threads();
      perThread = depth / taking;
    }
#pragma omp barrier
    const int t = omp_get_thread_num();
    const int32_t first = t * perThread;
    const int32_t count = (t == taking - 1) ? depth - first : perThread;
    uint8_t* part = buffer ? buffer + static_cast<int64_t>(t) * totalBytes / taking : nullptr;
    if (count > 0) fn(first, count, part);
  }
}

}  // namespace ozmr
