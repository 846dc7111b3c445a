// The export dispatch table.  It is constant-initialised, so loading the
// library runs no code, and it lives in relocation-read-only memory.
#include "entries.h"

extern "C" constinit const OwnExportTable ownExportTable = {
#define OZMR_BUILT(ordinal, name) &ozmr_impl::name,
#define OZMR_PENDING(ordinal, name) nullptr,
#include "exports.def"
#undef OZMR_BUILT
#undef OZMR_PENDING
};

extern "C" constinit const char* const ownExportNames[kExportCount] = {
#define OZMR_BUILT(ordinal, name) #name,
#define OZMR_PENDING(ordinal, name) #name,
#include "exports.def"
#undef OZMR_BUILT
#undef OZMR_PENDING
};

// Each line's ordinal must be its position in the list.
namespace {
constexpr int kOrdinals[] = {
#define OZMR_BUILT(ordinal, name) ordinal,
#define OZMR_PENDING(ordinal, name) ordinal,
#include "exports.def"
#undef OZMR_BUILT
#undef OZMR_PENDING
};
constexpr bool ordinalsInSequence() {
  for (int i = 0; i < kExportCount; ++i)
    if (kOrdinals[i] != i + 1) return false;
  return sizeof(kOrdinals) / sizeof(kOrdinals[0]) == kExportCount;
}
static_assert(ordinalsInSequence(), "exports.def ordinals must run 1 to 52");
}  // namespace
