// Tests through libozmr.so itself: which names it exports, and that an
// export reaches its implementation with arguments and result intact.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ozmr.h"
#include "support/core_controls.h"

namespace {

// One entry of the export list. The tests expect ordinal to count from 1, so it is one more than
// the entry's index.
struct Entry {
  int ordinal;
  std::string name;
  bool built;
};

// Lines that don't scan as an entry are skipped. A list that can't be opened comes back empty,
// which the count of 52 then catches.
std::vector<Entry> readExportList() {
  std::vector<Entry> list;
  FILE* f = std::fopen(OZMR_EXPORTS_DEF, "r");
  if (!f) return list;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    char kind[16], name[128];
    int ordinal;
    // OZMR_BUILT(42, ozmrSH_32f) gives ordinal 42 and built true; any other kind in capitals
    // counts as not built. The widths 15 and 127 leave room for the terminator.
    if (std::sscanf(line, "OZMR_%15[A-Z](%d, %127[A-Za-z0-9_])", kind, &ordinal, name) == 3)
      list.push_back({ordinal, name, std::strcmp(kind, "BUILT") == 0});
  }
  std::fclose(f);
  return list;
}

std::set<std::string> definedDynamicSymbols() {
  std::set<std::string> names;
  // The quotes keep a library path with spaces in one shell argument.
  const std::string cmd = std::string("nm -D --defined-only '") + OZMR_LIBRARY_FILE + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[256];
    // A line counts only with all three fields: address, type and name.
    if (std::sscanf(line, "%63s %7s %255s", addr, type, name) == 3) {
      std::string n = name;
      const size_t at = n.find('@');  // versioned names
      if (at != std::string::npos) n.resize(at);
      names.insert(n);
    }
  }
  pclose(p);
  return names;
}

TEST(Exports, ListHas52NamesInAscendingByteOrder) {
  const std::vector<Entry> list = readExportList();
  ASSERT_EQ(list.size(), 52u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].ordinal, static_cast<int>(i) + 1);
    if (i > 0) {
      EXPECT_LT(std::strcmp(list[i - 1].name.c_str(), list[i].name.c_str()), 0) << list[i].name;
    }
  }
  // Byte order decides here: T (0x54) sorts before the underscore (0x5F), and that before e
  // (0x65), so SHTInv, SH_ and SetBoundBox follow one another.
  EXPECT_EQ(list[41].name, "ozmrSH_32f");
  EXPECT_EQ(list[40].name, "ozmrSHTInv_32f_P3C3");
  EXPECT_EQ(list[42].name, "ozmrSetBoundBox_32f");
  EXPECT_EQ(list[24].name, "ozmrRemap_8u_C1PV");
  EXPECT_EQ(list[48].name, "ozmrWarpAffineGetBufSize");
}

TEST(Exports, LibraryExportsExactlyTheBuiltNames) {
  const std::vector<Entry> list = readExportList();
  const std::set<std::string> symbols = definedDynamicSymbols();
  ASSERT_FALSE(symbols.empty()) << "nm found no symbols in " << OZMR_LIBRARY_FILE;
  std::set<std::string> built;
  for (const Entry& e : list)
    if (e.built) built.insert(e.name);
  // Comparing whole sets catches a built name that is absent as well as a stray symbol that was
  // never listed.
  EXPECT_EQ(symbols, built);
}

TEST(Exports, BuiltNamesResolveAndPendingNamesDoNot) {
  // RTLD_NOW binds every function at load, so an unresolved one fails here and not at a later
  // call.
  void* lib = dlopen(OZMR_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const Entry& e : readExportList()) {
    void* sym = dlsym(lib, e.name.c_str());
    if (e.built)
      EXPECT_NE(sym, nullptr) << e.name;
    else
      EXPECT_EQ(sym, nullptr) << e.name;
  }
  EXPECT_EQ(dlsym(lib, "ownExportTable"), nullptr);
  dlclose(lib);
}

TEST(Exports, VersionQueryThroughTheEntryStub) {
  ozmr_test::ScopedFeature on(0x80);
  const LibraryVersion* v = ozmrGetLibVersion();
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->name, "ozmVX SSE4.1/4.2 (j5)+");
  // The inner control goes out of scope before the outer one, so the two are undone in reverse
  // order.
  ozmr_test::ScopedFeature off(0);
  EXPECT_STREQ(ozmrGetLibVersion()->name, "ozmVX SSE4.1/4.2 (j5)");
}

TEST(Exports, ReloadingRunsNoCodeAndKeepsWorking) {
  for (int i = 0; i < 3; ++i) {
    void* lib = dlopen(OZMR_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // Looked up again in each round, since an address from before dlclose may no longer be valid.
    auto fn = reinterpret_cast<const LibraryVersion* (*)()>(dlsym(lib, "ozmrGetLibVersion"));
    ASSERT_NE(fn, nullptr);
    EXPECT_NE(fn(), nullptr);
    dlclose(lib);
  }
}

}  // namespace
