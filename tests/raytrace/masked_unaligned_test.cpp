// The masked per-ray arithmetic on arrays that lie 1 to 3 bytes off a 4-byte
// boundary.  Such a call runs ray by ray (or, with a 4-byte aligned lead
// array, in unaligned blocks) and must not make a misaligned float or int
// access, which the sanitizer build aborts on; the values are those of the
// general path.  The test itself touches these arrays only through memcpy.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "support/guarded_buffer.h"
#include "support/rays_arrays.h"

namespace {

using ozmr_test::bitsOf;
using ozmr_test::GuardedBuffer;
using ozmr_test::sameBits;

// n values of T at any byte offset from a 16-byte boundary
template <typename T>
class Loose {
 public:
  Loose(int32_t n, size_t offset)
      : n_(n), buf_(sizeof(T) * static_cast<size_t>(n > 0 ? n : 0), offset) {}
  T* data() { return buf_.as<T>(); }
  T get(int32_t i) const {
    T v;
    std::memcpy(&v, const_cast<GuardedBuffer&>(buf_).data() + sizeof(T) * i, sizeof(T));
    return v;
  }
  void set(int32_t i, T v) { std::memcpy(buf_.data() + sizeof(T) * i, &v, sizeof(T)); }
  bool guardsIntact() const { return buf_.guardsIntact(); }
  int32_t size() const { return n_; }

 private:
  int32_t n_;
  GuardedBuffer buf_;
};

struct LoosePlanes {
  std::array<Loose<float>, 3> p;
  float* ptrs[3];
  LoosePlanes(int32_t n, size_t offset)
      : p{{Loose<float>(n, offset), Loose<float>(n, offset), Loose<float>(n, offset)}} {
    for (int c = 0; c < 3; ++c) ptrs[c] = p[c].data();
  }
  const float* const* cptrs() const { return ptrs; }
  float get(int c, int32_t i) const { return p[c].get(i); }
  bool guardsIntact() const {
    return p[0].guardsIntact() && p[1].guardsIntact() && p[2].guardsIntact();
  }
};

// Where the arrays lie: the lead array (the one heads and blocks are counted
// on, and the output of the single-array members) and all the others,
// including the mask and the triples passed by address.
struct Placement {
  size_t lead, others;
};
const Placement kPlacements[] = {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 3},
                                 {3, 2}, {0, 1}, {0, 2}, {0, 3}, {4, 3}};
const int32_t kCounts[] = {1, 3, 6, 13, 17};

std::string where(const Placement& p, int32_t n, int32_t i, int c = -1) {
  std::string s = "lead off by " + std::to_string(p.lead) + ", others by " +
                  std::to_string(p.others) + ", n = " + std::to_string(n) + ", ray " +
                  std::to_string(i);
  if (c >= 0) s += ", plane " + std::to_string(c);
  return s;
}

class Fill {
 public:
  explicit Fill(uint32_t seed) : gen_(seed) {}
  float value(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen_); }
  void values(Loose<float>& a, float lo, float hi) {
    for (int32_t i = 0; i < a.size(); ++i) a.set(i, value(lo, hi));
  }
  void values(LoosePlanes& p, float lo, float hi) {
    for (auto& a : p.p) values(a, lo, hi);
  }
  // about a third of the rays inactive, with varied negative values
  void mask(Loose<int32_t>& m) {
    for (int32_t i = 0; i < m.size(); ++i) {
      const uint32_t r = gen_() % 6;
      m.set(i, r < 2 ? -static_cast<int32_t>(1 + gen_() % 9) : static_cast<int32_t>(gen_() % 5));
    }
  }

 private:
  std::mt19937 gen_;
};

// The rays that a general path with a lead array at `lead` computes in
// blocks of four: from the lead's next 16-byte boundary, when the lead lies
// on a 4-byte boundary and four or more rays follow the head.
std::vector<bool> blockRays(const void* lead, int32_t n) {
  std::vector<bool> block(n, false);
  const uintptr_t a = reinterpret_cast<uintptr_t>(lead);
  if (n < 4 || a % 4 != 0) return block;
  const int32_t head = static_cast<int32_t>((16 - a % 16) % 16 / 4);
  if (n - head < 4) return block;
  for (int32_t i = head; n - i >= 4; i += 4)
    for (int j = 0; j < 4; ++j) block[i + j] = true;
  return block;
}

TEST(MaskedUnaligned, MulSingleValues) {
  for (const Placement& pl : kPlacements)
    for (int32_t n : kCounts) {
      Loose<float> x(n, pl.others), y(n, pl.lead);
      Loose<int32_t> mask(n, pl.others);
      Fill f(81);
      f.values(x, -4, 4);
      f.values(y, -4, 4);
      f.mask(mask);
      std::vector<float> y0(n);
      for (int32_t i = 0; i < n; ++i) y0[i] = y.get(i);
      ASSERT_EQ(ozmr_impl::ozmrMul_32f_C1IM(x.data(), mask.data(), y.data(), n), StatusOk);
      for (int32_t i = 0; i < n; ++i) {
        const float want = (y0[i] * x.get(i)) * (mask.get(i) < 0 ? 0.0f : 1.0f);
        EXPECT_TRUE(sameBits(y.get(i), want)) << where(pl, n, i);
      }
      EXPECT_TRUE(y.guardsIntact());
    }
}

TEST(MaskedUnaligned, MulPlanes) {
  for (const Placement& pl : kPlacements)
    for (int32_t n : kCounts) {
      Loose<float> x(n, pl.lead);
      LoosePlanes Y(n, pl.others);
      Loose<int32_t> mask(n, pl.others);
      Fill f(82);
      f.values(x, -4, 4);
      f.values(Y, -100, 100);
      f.mask(mask);
      std::vector<float> Y0[3];
      for (int c = 0; c < 3; ++c)
        for (int32_t i = 0; i < n; ++i) Y0[c].push_back(Y.get(c, i));
      ASSERT_EQ(ozmr_impl::ozmrMul_32f_C1P3IM(x.data(), mask.data(), Y.ptrs, n), StatusOk);
      for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
          const float want = (Y0[c][i] * x.get(i)) * (mask.get(i) < 0 ? 0.0f : 1.0f);
          EXPECT_TRUE(sameBits(Y.get(c, i), want)) << where(pl, n, i, c);
        }
      EXPECT_TRUE(Y.guardsIntact());
    }
}

TEST(MaskedUnaligned, AddMulMul) {
  for (const Placement& pl : kPlacements)
    for (int32_t n : kCounts) {
      Loose<float> k(3, pl.others), s(n, pl.lead);
      LoosePlanes X(n, pl.others), Y(n, pl.others);
      Loose<int32_t> mask(n, pl.others);
      Fill f(83);
      f.values(k, -3, 3);
      f.values(s, -3, 3);
      f.values(X, -5, 5);
      f.values(Y, -5, 5);
      f.mask(mask);
      // inactive accumulators of -0.0 show whether a zero term was added
      for (int32_t i = 0; i < n; ++i)
        if (mask.get(i) < 0) Y.p[1].set(i, -0.0f);
      std::vector<float> Y0[3];
      for (int c = 0; c < 3; ++c)
        for (int32_t i = 0; i < n; ++i) Y0[c].push_back(Y.get(c, i));
      ASSERT_EQ(ozmr_impl::ozmrAddMulMul_32f_AC1P3IM(k.data(), s.data(), X.cptrs(), mask.data(),
                                                     Y.ptrs, n),
                StatusOk);
      const std::vector<bool> block = blockRays(s.data(), n);
      for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
          float want;
          if (mask.get(i) < 0)
            want = block[i] ? Y0[c][i] + 0.0f : Y0[c][i];
          else
            want = Y0[c][i] + (k.get(c) * X.get(c, i)) * s.get(i);
          EXPECT_TRUE(sameBits(Y.get(c, i), want)) << where(pl, n, i, c);
        }
      EXPECT_TRUE(Y.guardsIntact());
    }
}

// The members without a lead array run ray by ray whenever an array is off
// a 16-byte boundary; their arrays may lie off a 4-byte boundary as well.
TEST(MaskedUnaligned, OtherMembersRayByRay) {
  for (const Placement& pl : kPlacements)
    for (int32_t n : kCounts) {
      SCOPED_TRACE(where(pl, n, -1));
      LoosePlanes A(n, pl.others), B(n, pl.lead), P(n, pl.lead);
      Loose<float> t(n, pl.lead), out(n, pl.lead), triple(3, pl.others);
      Loose<int32_t> mask(n, pl.others);
      Fill f(84);
      f.values(A, -4, 4);
      f.values(B, -1, 1);
      f.values(t, 0.5f, 8);
      f.values(triple, -2, 2);
      f.mask(mask);
      auto active = [&](int32_t i) { return mask.get(i) >= 0; };

      const float e = 0.75f;
      ASSERT_EQ(ozmr_impl::ozmrHitPoint3DEpsM0_32f_M(A.cptrs(), B.cptrs(), t.data(), mask.data(),
                                                     P.ptrs, n, e),
                StatusOk);
      for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
          const float want = active(i) ? ((B.get(c, i) * e) * t.get(i)) + A.get(c, i) : 0.0f;
          EXPECT_TRUE(sameBits(P.get(c, i), want)) << "hit point, per-ray origin, ray " << i;
        }
      ASSERT_EQ(ozmr_impl::ozmrHitPoint3DEpsS0_32f_M(triple.data(), B.cptrs(), t.data(),
                                                     mask.data(), P.ptrs, n, e),
                StatusOk);
      for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
          const float want = active(i) ? ((B.get(c, i) * e) * t.get(i)) + triple.get(c) : 0.0f;
          EXPECT_TRUE(sameBits(P.get(c, i), want)) << "hit point, shared origin, ray " << i;
        }

      ASSERT_EQ(ozmr_impl::ozmrDistAttenuationSO_32f_M(triple.data(), A.cptrs(), mask.data(),
                                                       out.data(), n),
                StatusOk);
      for (int32_t i = 0; i < n; ++i) {
        const float dx = A.get(0, i) - triple.get(0);
        const float dy = A.get(1, i) - triple.get(1);
        const float dz = A.get(2, i) - triple.get(2);
        const float q = ((dx * dx) + (dy * dy)) + (dz * dz);
        const float want = !active(i) ? 1.0f : (q < 1.0f ? 1.0f : std::sqrt(q));
        EXPECT_TRUE(sameBits(out.get(i), want)) << "attenuation, ray " << i;
      }

      auto dot = [&](const LoosePlanes& u, const LoosePlanes& v, int32_t i) {
        return ((u.get(0, i) * v.get(0, i)) + (u.get(1, i) * v.get(1, i))) +
               (u.get(2, i) * v.get(2, i));
      };
      ASSERT_EQ(ozmr_impl::ozmrDot_32f_P3C1M(A.cptrs(), B.cptrs(), mask.data(), out.data(), n),
                StatusOk);
      for (int32_t i = 0; i < n; ++i)
        EXPECT_TRUE(sameBits(out.get(i), active(i) ? dot(A, B, i) : 0.0f)) << "dot, ray " << i;

      std::vector<float> before[3];
      for (int c = 0; c < 3; ++c)
        for (int32_t i = 0; i < n; ++i) before[c].push_back(B.get(c, i));
      std::vector<float> g(n);
      for (int32_t i = 0; i < n; ++i) g[i] = dot(A, B, i);
      ASSERT_EQ(ozmr_impl::ozmrDotChangeNorm_32f_IM(A.cptrs(), mask.data(), B.ptrs, out.data(), n),
                StatusOk);
      for (int32_t i = 0; i < n; ++i) {
        const bool turn = active(i) && g[i] > 0.0f;
        EXPECT_TRUE(sameBits(out.get(i), !active(i) ? 0.0f : (turn ? -g[i] : g[i])))
            << "turned dot, ray " << i;
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(bitsOf(B.get(c, i)), bitsOf(before[c][i]) ^ (turn ? 0x80000000u : 0u))
              << "turned normal, ray " << i << ", plane " << c;
      }

      std::vector<float> dividend(n);
      for (int32_t i = 0; i < n; ++i) dividend[i] = out.get(i);
      ASSERT_EQ(ozmr_impl::ozmrDiv_32f_C1IM(t.data(), mask.data(), out.data(), n), StatusOk);
      for (int32_t i = 0; i < n; ++i)
        EXPECT_TRUE(sameBits(out.get(i), active(i) ? dividend[i] / t.get(i) : 0.0f))
            << "quotient, ray " << i;

      EXPECT_TRUE(P.guardsIntact() && B.guardsIntact() && out.guardsIntact());
    }
}

}  // namespace
