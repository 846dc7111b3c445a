// The version query: two constant records that differ only in their name,
// chosen by the core library's answer for the SSE4.2 feature bit.
#include <array>

#include "build_date.h"
#include "entries.h"
#include "ozmcore.h"

#ifndef OZMR_VERSION_MAJOR
#define OZMR_VERSION_MAJOR 0
#define OZMR_VERSION_MINOR 0
#define OZMR_VERSION_PATCH 0
#endif
#ifndef OZMR_REVISION
#define OZMR_REVISION "dev"
#endif

namespace {

#define OZMR_STR2(x) #x
#define OZMR_STR(x) OZMR_STR2(x)

constexpr char kVersionText[] = OZMR_STR(OZMR_VERSION_MAJOR) "." OZMR_STR(
    OZMR_VERSION_MINOR) "." OZMR_STR(OZMR_VERSION_PATCH) " (" OZMR_REVISION ")";

constexpr std::array<char, 12> kBuildDate = ownSingleBlankDate(__DATE__);

constexpr uint64_t kSse42Feature = 0x80;

constexpr LibraryVersion kVersions[2] = {
    {OZMR_VERSION_MAJOR, OZMR_VERSION_MINOR, OZMR_VERSION_PATCH, 0, {'j', '5', 0, 0},
     "ozmVX SSE4.1/4.2 (j5)+", kVersionText, kBuildDate.data()},
    {OZMR_VERSION_MAJOR, OZMR_VERSION_MINOR, OZMR_VERSION_PATCH, 0, {'j', '5', 0, 0},
     "ozmVX SSE4.1/4.2 (j5)", kVersionText, kBuildDate.data()},
};

}  // namespace

namespace ozmr_impl {

const LibraryVersion* ozmrGetLibVersion(void) {
  // only the low 32 bits of the answer count; asked anew on every call
  const uint32_t answer = static_cast<uint32_t>(ownGetFeature(kSse42Feature));
  return answer != 0 ? &kVersions[0] : &kVersions[1];
}

}  // namespace ozmr_impl
