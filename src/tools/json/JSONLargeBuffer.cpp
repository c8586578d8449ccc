/*
 * Advises the Linux kernel to back the 2 MiB-aligned middle of a large buffer with huge pages;
 * elsewhere it does nothing.
 */
#include "tools/json/JSONLargeBuffer.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace JSONLargeBuffer {

void adviseHugePages(void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    if (bytes < 4 * huge)
        return;
    // Start rounds up, end down: data at 1 MiB with 9 MiB gives 2 MiB to 10 MiB, 8 MiB advised.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace JSONLargeBuffer
