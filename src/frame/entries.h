// Internal declarations of the export layer: every built export has an
// implementation of the same type in namespace ozmr_impl, which the table
// points at and the unit tests call directly.
#pragma once

#include "ozmr.h"

namespace ozmr_impl {
#define OZMR_BUILT(ordinal, name) decltype(::name) name;
#define OZMR_PENDING(ordinal, name)
#include "exports.def"
#undef OZMR_BUILT
#undef OZMR_PENDING
}  // namespace ozmr_impl

constexpr int kExportCount = 52;

// One pointer-sized slot per export, in ordinal order.  A built entry is
// typed by its public prototype; a pending one is a null address.
struct OwnExportTable {
#define OZMR_BUILT(ordinal, name) decltype(&::name) name;
#define OZMR_PENDING(ordinal, name) const void* name;
#include "exports.def"
#undef OZMR_BUILT
#undef OZMR_PENDING
};
static_assert(sizeof(OwnExportTable) == kExportCount * sizeof(void*),
              "the entry stubs index the table by ordinal");

extern "C" const OwnExportTable ownExportTable;
// The export names in table order, for the tests.
extern "C" const char* const ownExportNames[kExportCount];
