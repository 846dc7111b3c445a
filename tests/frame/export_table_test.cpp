/*
 * Checks that the export names rise strictly in strcmp order, so none repeats, and that slot 10
 * holds the implementation of the name at index 10.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "entries.h"

namespace {

TEST(ExportTable, NamesAscendAndBuiltSlotsPointAtImplementations) {
  const void* const* slots = reinterpret_cast<const void* const*>(&ownExportTable);
  for (int i = 1; i < kExportCount; ++i)
    EXPECT_LT(std::strcmp(ownExportNames[i - 1], ownExportNames[i]), 0) << ownExportNames[i];
  EXPECT_EQ(slots[10], reinterpret_cast<const void*>(&ozmr_impl::ozmrGetLibVersion));
  EXPECT_STREQ(ownExportNames[10], "ozmrGetLibVersion");
}

}  // namespace
