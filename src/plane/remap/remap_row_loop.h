// Row wrappers of the plane remap: one slot call becomes one row-kernel call
// per destination row.  One template serves every kernel; the kernel's own
// signature says which sample and coordinate types the slot's untyped
// pointers carry.
#pragma once

#include <cstdint>
#include <type_traits>

namespace ozmr {

// The row-kernel interface: source (or plane-pointer array), source step in
// bytes, destination row (or the address of an array of destination plane
// pointers), x row, y row, width, first x, first y, last x, last y, last
// column, last row, and for two float kernels one or two trailing constants.
template <typename F>
struct RemapRowKernelTraits;

template <typename S, typename D, typename C, typename... Rest>
struct RemapRowKernelTraits<void (*)(S, int32_t, D, const C*, const C*, Rest...)> {
  using Src = S;
  using Dst = D;
  using Coord = C;
};

// Planes = 0: the interleaved form, the destination row goes to the kernel
// directly.  Planes = 3 or 4: the planar forms keep their own copy of the
// destination plane pointers and advance it, so the caller's array is never
// changed.  Extra: constants appended to every kernel call.
template <auto Kernel, int Planes, int... Extra>
void ownRemapRowLoop(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                     const void* xMap, int32_t xMapStep, const void* yMap, int32_t yMapStep,
                     int32_t width, int32_t height, int32_t firstX, int32_t firstY, int32_t lastX,
                     int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  using Traits = RemapRowKernelTraits<decltype(Kernel)>;
  using Src = typename Traits::Src;
  using Dst = typename Traits::Dst;
  using Coord = typename Traits::Coord;
  static_assert(std::is_pointer_v<Src> && std::is_pointer_v<Dst>, "a row kernel takes pointers");

  const Src source = static_cast<Src>(const_cast<void*>(src));
  const uint8_t* xRow = static_cast<const uint8_t*>(xMap);
  const uint8_t* yRow = static_cast<const uint8_t*>(yMap);

  if constexpr (Planes == 0) {
    uint8_t* dRow = static_cast<uint8_t*>(dst);
    for (int32_t r = 0; r < height; ++r) {
      Kernel(source, srcStep, reinterpret_cast<Dst>(dRow), reinterpret_cast<const Coord*>(xRow),
             reinterpret_cast<const Coord*>(yRow), width, firstX, firstY, lastX, lastY,
             lastColumn, lastRow, Extra...);
      dRow += dstStep;
      xRow += xMapStep;
      yRow += yMapStep;
    }
  } else {
    using PlanePtr = std::remove_const_t<std::remove_pointer_t<Dst>>;
    static_assert(std::is_pointer_v<PlanePtr>, "the planar forms take plane-pointer arrays");
    PlanePtr planes[Planes];
    for (int k = 0; k < Planes; ++k) planes[k] = static_cast<const PlanePtr*>(dst)[k];
    for (int32_t r = 0; r < height; ++r) {
      Kernel(source, srcStep, planes, reinterpret_cast<const Coord*>(xRow),
             reinterpret_cast<const Coord*>(yRow), width, firstX, firstY, lastX, lastY,
             lastColumn, lastRow, Extra...);
      for (int k = 0; k < Planes; ++k)
        planes[k] = reinterpret_cast<PlanePtr>(reinterpret_cast<uint8_t*>(planes[k]) + dstStep);
      xRow += xMapStep;
      yRow += yMapStep;
    }
  }
}

}  // namespace ozmr
