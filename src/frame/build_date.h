// The build date of the version record.  The compiler's date reads
// "Dec  6 2026" for one-digit days; the record wants single blanks,
// "Dec 6 2026".
#pragma once

#include <array>

constexpr std::array<char, 12> ownSingleBlankDate(const char (&d)[12]) {
  std::array<char, 12> out{};
  int o = 0;
  for (int i = 0; i < 11; ++i) {
    if (d[i] == ' ' && o > 0 && out[o - 1] == ' ') continue;
    out[o++] = d[i];
  }
  return out;
}
