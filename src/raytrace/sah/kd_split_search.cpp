// The split search of one node: per axis, gather the entries' events, sort
// them and sweep them for the cheapest position by the surface-area cost;
// large nodes search their axes on one thread each.
#include <omp.h>

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "../../frame/primitives.h"
#include "../../frame/parallel.h"
#include "kd_build_records.h"
#include "kd_events.h"

namespace ozmr {

namespace {

constexpr float kFlatExtent = 1e-5f;
constexpr float kEmptyGap = 0.1f;
constexpr float kCutBonus = 0.7f;  // empty-space and boundary cuts are favoured
constexpr double kMinAreaProduct = 1e-9;

// What every sweep of one axis shares: the box span, the surface terms of the
// other two extents and the best candidate so far.
struct KdSweepState {
  float lo, hi;
  double S, k;
  double best;
  float position;
  int32_t left, right;
  uint32_t planarSide;

  KdSweepState(float boxLo, float boxHi, float e1, float e2) : lo(boxLo), hi(boxHi) {
    const float p = e1 * e2;
    const float s = e1 + e2;
    S = double(s);
    const double P = double(p);
    k = P >= kMinAreaProduct ? P / S : 0.0;
    best = DBL_MAX;
    position = boxLo;
    left = right = 0;
    planarSide = 1;
  }

  double cost(float x, int32_t nL, int32_t nR) const {
    const float below = x - lo;
    const float above = hi - x;
    const double cl = double(float(nL)) * (double(below) + k);
    const double cr = double(float(nR)) * (double(above) + k);
    return cl + cr;
  }

  bool offer(double c, float x, int32_t nL, int32_t nR) {
    if (!(c < best)) return false;
    best = c;
    position = x;
    left = nL;
    right = nR;
    return true;
  }
  void offer(double c, float x, int32_t nL, int32_t nR, uint32_t side) {
    if (offer(c, x, nL, nR)) planarSide = side;
  }

  void result(double factor, KdSplitChoice* out) const {
    out->cost = factor * best;
    out->position = position;
    out->leftCount = left;
    out->rightCount = right;
    out->planarSide = planarSide;
  }
};

// Cuts that split off empty space below or above all of the axis's events.
// Returns true (with the result written) when one was taken.
bool ownKdEmptySpaceCut(KdSweepState& st, const float* lower, const float* upper, int32_t n,
                        const float* planar, int32_t p, KdSplitChoice* out) {
  const int32_t N = n + p;
  const float extent = st.hi - st.lo;
  const float g = extent * kEmptyGap;
  float first = n > 0 ? lower[0] : st.lo;
  if (p > 0 && planar[0] < first) first = planar[0];
  float last = n > 0 ? upper[n - 1] : st.hi;
  if (p > 0 && planar[p - 1] > last) last = planar[p - 1];

  bool taken = false;
  const float gapBelow = first - st.lo;
  if (gapBelow > g) {
    const float above = st.hi - first;
    const double c = double(float(N)) * (double(above) + st.k);
    st.offer(c, first, 0, N, 1);
    taken = true;
  }
  const float gapAbove = st.hi - last;
  if (gapAbove > g) {
    const float below = last - st.lo;
    const double c = double(float(N)) * (double(below) + st.k);
    st.offer(c, last, N, 0, 0);
    taken = true;
  }
  if (!taken) return false;
  const double factor = double(kCutBonus) * st.S;
  st.result(factor, out);
  return true;
}

// Number of values from index i on that are <= x (the lists are sorted; a
// value that compares false ends the run, so a stray NaN cannot be passed).
int32_t ownKdPassAtOrBelow(const float* v, int32_t i, int32_t n, float x) {
  while (i < n && v[i] <= x) ++i;
  return i;
}

}  // namespace

void ownKdSweep(const float* lower, const float* upper, int32_t n, float lo, float hi, float e1,
                float e2, KdSplitChoice* out) {
  KdSweepState st(lo, hi, e1, e2);
  if (ownKdEmptySpaceCut(st, lower, upper, n, nullptr, 0, out)) return;
  out->planarSide = 1;
  if (n < 1) return;

  float x = lower[0];
  int32_t nL = 0, nR = n;
  int32_t a = 0, b = 0;
  for (;;) {
    st.offer(st.cost(x, nL, nR), x, nL, nR);
    a = ownKdPassAtOrBelow(lower, a, n, x);
    b = ownKdPassAtOrBelow(upper, b, n, x);
    if (b == n) break;
    float next = upper[b];
    if (a < n && lower[a] < next) next = lower[a];
    // positions only ever grow; one that does not is unordered: stop
    if (!(next > x)) break;
    nL = a;  // every lower value passed lies below the next position
    b = ownKdPassAtOrBelow(upper, b, n, next);
    nR = n - b;
    x = next;
  }
  st.result(st.S, out);
  out->planarSide = 1;
}

void ownKdSweepPlanar(const float* lower, const float* upper, int32_t n, const float* planar,
                      int32_t p, float lo, float hi, float e1, float e2, KdSplitChoice* out) {
  KdSweepState st(lo, hi, e1, e2);
  if (ownKdEmptySpaceCut(st, lower, upper, n, planar, p, out)) return;
  const int32_t N = n + p;
  const float span = hi - lo;

  // cuts at the box faces that hold planar entries, favoured like empty space
  if (p > 0 && planar[0] == lo) {
    int32_t c = 0;
    while (c < p && planar[c] == lo) ++c;
    const double ck = double(float(c)) * st.k;
    const double rest = double(float(N - c)) * (double(span) + st.k);
    const double sum = ck + rest;
    st.offer(double(kCutBonus) * sum, lo, c, N - c, 0);
  }
  if (p > 0 && planar[p - 1] == hi) {
    int32_t c = 0;
    while (c < p && planar[p - 1 - c] == hi) ++c;
    const double rest = double(float(N - c)) * (double(span) + st.k);
    const double ck = double(float(c)) * st.k;
    const double sum = rest + ck;
    st.offer(double(kCutBonus) * sum, hi, N - c, c, 1);
  }

  float x = (n > 0 && lower[0] <= planar[0]) ? lower[0] : planar[0];
  int32_t nL = 0, nR = N;
  int32_t a = 0, b = 0, c = 0;
  bool planarPhase = true;
  for (;;) {
    if (planarPhase) {
      st.offer(st.cost(x, nL, nR), x, nL, nR, 1);
      const int32_t at = ownKdPassAtOrBelow(planar, c, p, x) - c;
      if (at > 0 && planar[c] == x) st.offer(st.cost(x, nL + at, nR - at), x, nL + at, nR - at, 0);
    } else {
      // no planar entry lies here: the candidate leaves the planar side alone
      st.offer(st.cost(x, nL, nR), x, nL, nR);
    }
    a = ownKdPassAtOrBelow(lower, a, n, x);
    b = ownKdPassAtOrBelow(upper, b, n, x);
    c = ownKdPassAtOrBelow(planar, c, p, x);
    if (b == n) break;  // the sweep ends with the upper values
    if (c == p) planarPhase = false;
    float next = upper[b];
    if (a < n && lower[a] < next) next = lower[a];
    if (c < p && planar[c] < next) next = planar[c];
    if (!(next > x)) break;  // unordered events: stop instead of stalling
    nL = a + c;
    nR = (n - ownKdPassAtOrBelow(upper, b, n, next)) + (p - c);
    x = next;
  }
  st.result(st.S, out);
}

// ---- sorting ----------------------------------------------------------

void ownKdRadixHistograms(uint32_t* k, int32_t count, uint32_t (*hist)[2048]) {
  std::memset(hist, 0, 3 * sizeof hist[0]);
  // order-preserving transform and all three histograms in one read, 16
  // keys (one 64-byte line) per step with the line four steps ahead fetched
  auto count1 = [&](int32_t i) {
    uint32_t v = k[i];
    v = (v & 0x80000000u) ? ~v : (v ^ 0x80000000u);
    k[i] = v;
    ++hist[0][v & 0x7FF];
    ++hist[1][(v >> 11) & 0x7FF];
    ++hist[2][v >> 22];
  };
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __builtin_prefetch(k + i + 64, 1);
    for (int32_t j = 0; j < 16; ++j) count1(i + j);
  }
  for (; i < count; ++i) count1(i);
  for (int d = 0; d < 3; ++d) {
    uint32_t sum = 0;
    for (uint32_t& c : hist[d]) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
  }
}

Status ownRadixSort_32f(float* keys, float* buffer, int32_t count) {
  alignas(128) uint32_t hist[3][2048];
  uint32_t* k = reinterpret_cast<uint32_t*>(keys);
  uint32_t* b = reinterpret_cast<uint32_t*>(buffer);
  ownKdRadixHistograms(k, count, hist);
  for (int32_t i = 0; i < count; ++i) b[hist[0][k[i] & 0x7FF]++] = k[i];
  for (int32_t i = 0; i < count; ++i) k[hist[1][(b[i] >> 11) & 0x7FF]++] = b[i];
  for (int32_t i = 0; i < count; ++i) b[hist[2][k[i] >> 22]++] = k[i];
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t v = b[i];
    k[i] = (v & 0x80000000u) ? (v ^ 0x80000000u) : ~v;
  }
  return StatusOk;
}

namespace {

void ownKdSortEvents(float* v, float* buffer, int32_t n) {
  if (n < 1) return;
  if (n >= kKdRadixMin)
    ownRadixSort_32f(v, buffer, n);
  else
    ownQuickSort_32f(v, n);
}

}  // namespace

// ---- one axis -----------------------------------------------------------

void ownKdSweepAxis(const float* lower, const float* upper, int32_t nl, const float* planar, int32_t np, int axis,
                    const float* box, KdSplitChoice* record) {
  if (nl + np == 0) return;
  const int a1 = axis == 0 ? 1 : 0;
  const int a2 = axis == 2 ? 1 : 2;
  const float e1 = box[3 + a1] - box[a1];
  const float e2 = box[3 + a2] - box[a2];
  if (np == 0) {
    ownKdSweep(lower, upper, nl, box[axis], box[3 + axis], e1, e2, record);
    // no entry lies flat on this axis, so the planar side names the upper
    // child whatever cut the sweep took
    record->planarSide = 1;
  } else {
    ownKdSweepPlanar(lower, upper, nl, planar, np, box[axis], box[3 + axis], e1, e2, record);
  }
}

void ownKdSearchAxis(const KdBuildEntry* entries, int32_t n, int axis, const float* box,
                     float* const* work4, KdSplitChoice* record) {
  float* lower = work4[0];
  float* upper = work4[1];
  float* planar = work4[2];
  float* buffer = work4[3];
  int32_t nl = 0, np = 0;
  for (int32_t i = 0; i < n; ++i) {
    const KdBuildEntry& e = entries[i];
    const float lo = e.polygon[ownKdMinPos(e.extremes, axis)][axis];
    const float hi = e.polygon[ownKdMaxPos(e.extremes, axis)][axis];
    // an entry with a coordinate that is not a number has no place on the
    // axis; leaving it out keeps the sorts and sweeps on ordered values, and
    // the distribution then reports the disagreement
    if (std::isnan(lo) || std::isnan(hi)) continue;
    if (lo == hi) {
      planar[np++] = lo;
    } else {
      lower[nl] = lo;
      upper[nl] = hi;
      ++nl;
    }
  }
  if (nl + np == 0) return;
  ownKdSortEvents(lower, buffer, nl);
  ownKdSortEvents(upper, buffer, nl);
  if (np > 0) ownQuickSort_32f(planar, np);
  ownKdSweepAxis(lower, upper, nl, planar, np, axis, box, record);
}

// ---- choosing and accepting ------------------------------------------------

float ownKdAcceptanceFactor(float quality) {
  const double q = quality;
  const double w = 10.0 - 9.0 * q;
  return float(w * double(0.505757f));
}

double ownKdLeafCost(int32_t n, const float* box) {
  const float dx = box[3] - box[0];
  const float dy = box[4] - box[1];
  const float dz = box[5] - box[2];
  const double yz = double(dy) + double(dz);
  const double a = double(dx) * yz;
  const double b = double(dy) * double(dz);
  const double area = a + b;
  return double(n) * area;
}

int ownKdChooseAxis(double c0, double c1, double c2) {
  // the smallest cost wins; equal costs go to the higher axis
  if (c1 <= c0) return c1 < c2 ? 1 : 2;
  return c0 < c2 ? 0 : 2;
}

bool ownKdAccept(int32_t n, double leafCost, double best, float f) {
  const double t = double(f) * leafCost;
  const double floor = double(kFlatExtent);
  const double threshold = t > floor ? t : floor;
  const double gain = double(n) * (leafCost - best);
  return gain > threshold;
}

// ---- the threaded search ---------------------------------------------------

int ownKdSearchThreads(int axes, int32_t n, bool kept) {
  if (kept && n < kKdThreadedMin) return 1;
  const int granted = ownRequestThreads();
  return granted < axes ? granted : axes;
}

// One region body for every set of axes: the axes are split over the granted
// threads statically, and each axis writes only its own arrays and record.
void ownKdSplitSearchRegion(const int* axes, int count, int threads, const KdEventView* events,
                            const KdBuildEntry* entries, int32_t n, const float* box, float* const* work,
                            KdSplitChoice* records) {
  ownKdForAxes(count, threads, [&](int i) {
    const int a = axes[i];
    ownKdSearchAxisEvents(events, entries, n, a, box, work + 4 * a, &records[a]);
  });
}

void localFindBestSplitSortSearch_MT(KdSplitChoice* choice, const KdBuildNode* node,
                                     const float* box, float* const* work, float f,
                                     const KdEventView* events) {
  const double leafCost = choice->cost;
  const int32_t n = int32_t(node->value);
  const KdBuildEntry* entries = static_cast<const KdBuildEntry*>(node->link);
  KdSplitChoice records[3];
  int axes[3];
  int count = 0;
  for (int a = 0; a < 3; ++a) {
    records[a] = *choice;
    records[a].cost = leafCost;
    const float extent = box[3 + a] - box[a];
    if (extent > kFlatExtent) axes[count++] = a;
  }
  choice->axis = -1;
  if (count < 2) return;
  ownKdSplitSearchRegion(axes, count, ownKdSearchThreads(count, n, events != nullptr), events, entries, n, box, work,
                         records);

  const int best = ownKdChooseAxis(records[0].cost, records[1].cost, records[2].cost);
  if (ownKdAccept(n, leafCost, records[best].cost, f)) {
    *choice = records[best];
    choice->axis = best;
  }
}

}  // namespace ozmr
