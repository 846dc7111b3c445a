/*
 * Checks the version record that ozmrGetLibVersion returns and the helper that tidies the
 * compiler's date. A ScopedFeature sets the feature answer for a block, and the record fetched
 * inside that block is compared by name, by address and field by field. The last test needs no
 * record: it feeds date strings straight to ownSingleBlankDate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "build_date.h"
#include "entries.h"
#include "support/core_controls.h"

namespace {

using ozmr_test::ScopedFeature;

TEST(Version, RecordChosenByLowBitsOfFeatureAnswer) {
  struct Case {
    uint64_t answer;
    const char* name;
  };
  const Case cases[] = {
      {0x80, "ozmVX SSE4.1/4.2 (j5)+"},
      {1, "ozmVX SSE4.1/4.2 (j5)+"},
      {0, "ozmVX SSE4.1/4.2 (j5)"},
      {0x100000000ull, "ozmVX SSE4.1/4.2 (j5)"},  // only high bits: not enabled
  };
  // The last case sets bit 32 alone, so its low 32 bits are zero and it must pick the same name as
  // answer 0.
  for (const Case& c : cases) {
    ScopedFeature feature(c.answer);
    const LibraryVersion* v = ozmr_impl::ozmrGetLibVersion();
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, c.name) << "answer " << c.answer;
    EXPECT_EQ(v, ozmr_impl::ozmrGetLibVersion()) << "same answer, same record";
  }
}

TEST(Version, RecordsDifferOnlyInName) {
  const LibraryVersion* a;
  const LibraryVersion* b;
  {
    ScopedFeature on(0x80);
    a = ozmr_impl::ozmrGetLibVersion();
  }
  {
    ScopedFeature off(0);
    b = ozmr_impl::ozmrGetLibVersion();
  }
  // Both pointers are read after their blocks have ended, so a record must outlive the feature
  // setting that chose it.
  ASSERT_NE(a, b);
  EXPECT_EQ(a->major, b->major);
  EXPECT_EQ(a->minor, b->minor);
  EXPECT_EQ(a->patch, b->patch);
  EXPECT_EQ(a->build, b->build);
  EXPECT_EQ(std::memcmp(a->targetCode, b->targetCode, 4), 0);
  EXPECT_STREQ(a->versionText, b->versionText);
  EXPECT_STREQ(a->buildDate, b->buildDate);
}

TEST(Version, TargetCodeIsJ5AndTwoZeroBytes) {
  const LibraryVersion* v = ozmr_impl::ozmrGetLibVersion();
  const char expected[4] = {'j', '5', 0, 0};
  EXPECT_EQ(std::memcmp(v->targetCode, expected, 4), 0);
}

TEST(Version, TextsHaveTheirForms) {
  const LibraryVersion* v = ozmr_impl::ozmrGetLibVersion();
  const std::string version = v->versionText;
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+ \(.+\))"))) << version;
  // With start position 0, rfind can match at the very beginning alone, so a result of 0 means the
  // text starts with the numeric fields.
  EXPECT_EQ(version.rfind(std::to_string(v->major) + "." + std::to_string(v->minor) + "." +
                              std::to_string(v->patch) + " (",
                          0),
            0u);
  const std::string date = v->buildDate;
  EXPECT_TRUE(std::regex_match(
      date, std::regex(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? [0-9]{4})")))
      << "'" << date << "'";
}

// The record's date is built from the compiler's, whose one-digit days
// carry a second blank; the test above sees that only on such days.
TEST(Version, BuildDateKeepsSingleBlanksOnEveryDay) {
  struct Case {
    const char* compiler;
    const char* record;
  };
  const Case cases[] = {
      {"Dec  6 2026", "Dec 6 2026"}, {"Jan  1 2027", "Jan 1 2027"}, {"Sep  9 2030", "Sep 9 2030"},
      {"Dec 26 2026", "Dec 26 2026"}, {"Feb 10 2027", "Feb 10 2027"},
  };
  for (const Case& c : cases) {
    char in[12];
    // Twelve bytes are the eleven characters of the date and its terminating zero.
    std::memcpy(in, c.compiler, 12);
    EXPECT_STREQ(ownSingleBlankDate(in).data(), c.record) << "'" << c.compiler << "'";
  }
}

}  // namespace
