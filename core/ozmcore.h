/* Stand-in for the core library that libozmr imports: memory, the thread
 * count the library may use and processor-feature tests.  The ozmcoreTest*
 * controls exist for the test suite only; libozmr never calls them. */
#ifndef OZMCORE_H
#define OZMCORE_H

#include <stdint.h>

#if defined(OZMCORE_BUILDING)
#define OZMCORE_API __attribute__((visibility("default")))
#else
#define OZMCORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A block of at least n bytes aligned to at least 16 bytes, or null. */
OZMCORE_API void* ozmMalloc(int32_t n);
/* Releases a block of ozmMalloc; null releases nothing. */
OZMCORE_API void ozmFree(void* p);
/* The number of threads the library may use (may be 0 or negative). */
OZMCORE_API int32_t ownGetNumThreads(void);
/* Non-zero when the processor feature named by the bit is enabled. */
OZMCORE_API uint64_t ownGetFeature(uint64_t feature);

/* ---- test controls ---------------------------------------------------- */

/* Overrides the thread count (any value, 0 and negative included). */
OZMCORE_API void ozmcoreTestSetNumThreads(int32_t n);
/* Back to the OpenMP runtime's maximum thread count. */
OZMCORE_API void ozmcoreTestResetNumThreads(void);
/* Overrides the answer for feature bit 0x80 (the full 64-bit value). */
OZMCORE_API void ozmcoreTestSetFeatureAnswer(uint64_t answer);
/* Back to the processor's answer (SSE4.2 present or not). */
OZMCORE_API void ozmcoreTestResetFeature(void);
/* The k-th call of ozmMalloc from now on (k >= 1) returns null; 0 disarms. */
OZMCORE_API void ozmcoreTestFailAllocation(int64_t k);
/* Every request of more than n bytes returns null; a negative n disarms. */
OZMCORE_API void ozmcoreTestFailAbove(int64_t n);
/* Disarms every allocation failure. */
OZMCORE_API void ozmcoreTestResetAllocations(void);
/* Blocks handed out by ozmMalloc and not yet released. */
OZMCORE_API int64_t ozmcoreTestLiveBlocks(void);
/* Calls of ozmMalloc so far, failed ones included. */
OZMCORE_API int64_t ozmcoreTestAllocationCalls(void);
/* The byte count of the most recent ozmMalloc call (-1 before any). */
OZMCORE_API int64_t ozmcoreTestLastRequest(void);
/* Bytes currently held in live blocks, and the most ever held at once. */
OZMCORE_API int64_t ozmcoreTestLiveBytes(void);
OZMCORE_API int64_t ozmcoreTestPeakBytes(void);
OZMCORE_API void ozmcoreTestResetPeak(void);

#ifdef __cplusplus
}
#endif

#endif
