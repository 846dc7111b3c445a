/* Prints the version record of the library that was loaded. */
#include <stdio.h>

#include "ozmr.h"

int main(void) {
  const LibraryVersion* v = ozmrGetLibVersion();
  printf("%s\n", v->name);
  printf("version %d.%d.%d build %d: %s\n", v->major, v->minor, v->patch, v->build, v->versionText);
  printf("built %s, target %s\n", v->buildDate, v->targetCode);
  return 0;
}
