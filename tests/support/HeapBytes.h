#pragma once
// The bytes the process's heap holds in blocks in use, from the allocator itself: what a
// structure built between two readings holds, once what it was built from is gone, is their
// difference.
#include <QtGlobal>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator keeps the count (GCC ships no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

inline qint64 heapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}
