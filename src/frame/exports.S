/* Entry stubs: each export jumps through its slot of ownExportTable, so
 * arguments, return address and result pass untouched. */
#define OZMR_BUILT(ordinal, name)                        \
  .globl name;                                           \
  .type name, @function;                                 \
  .p2align 4;                                            \
  name:                                                  \
  jmp *(ownExportTable + 8 * ((ordinal) - 1))(%rip);     \
  .size name, . - name;
#define OZMR_PENDING(ordinal, name)

  .text
#include "exports.def"

  .section .note.GNU-stack, "", @progbits
