/*
 * Exits with 1 unless the library name starts with ozmVX.
 */
#include <ozmr.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const LibraryVersion* v = ozmrGetLibVersion();
  if (v == NULL || strncmp(v->name, "ozmVX", 5) != 0) return 1;
  printf("%s %s\n", v->name, v->versionText);
  return 0;
}
