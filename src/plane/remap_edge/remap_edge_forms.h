// Every edge-blend row kernel in its two forms: the vector form that the
// named members run, and the one-lane form that spells the rule out with one
// scalar operation per step.  Both give the same bytes; the tests hold them
// to it.
#pragma once

#include <cstdint>

#include "plane/remap_edge/remap_edge_detail.h"

namespace ozmr {
namespace remap_edge {

enum class EdgeRowMethod { kLinear, kLagrange, kCatmullRom, kLanczos };

// Instantiated for every type and layout of the named members (Lanczos-3:
// 8u, 16u, 16s and 32f), with Vector true and false.
template <EdgeRowMethod M, typename T, typename L, bool Vector>
void ownEdgeRowForm(typename Access<T, L>::Src src, int32_t srcStep,
                    typename Access<T, L>::Dst dst, const typename EdgeSample<T>::Work* xRow,
                    const typename EdgeSample<T>::Work* yRow, int32_t width, int32_t firstX,
                    int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                    int32_t lastRow);

// The whole-plane nearest kernels in both forms, for the same types and
// layouts as the named slots.
template <typename T, typename L, bool Vector>
void ownEdgeNearestForm(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                        const void* xMap, int32_t xMapStep, const void* yMap, int32_t yMapStep,
                        int32_t width, int32_t height, int32_t firstX, int32_t firstY,
                        int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow);

}  // namespace remap_edge
}  // namespace ozmr
