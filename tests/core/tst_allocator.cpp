// The allocator settings taken at startup: blocks from 1 MB up get a mapping of
// their own whatever the process freed before.
#include "platform/allocator.h"

#include <QtTest>

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRA_HAS_ASAN 1
#endif
#endif
#ifndef OVRA_HAS_ASAN
#define OVRA_HAS_ASAN 0
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

class TestAllocator : public QObject {
    Q_OBJECT

private slots:
    void largeBlocksMappedOnTheirOwn() {
#if !defined(__GLIBC__)
        QSKIP("glibc only");
#elif defined(__SANITIZE_ADDRESS__) || OVRA_HAS_ASAN
        QSKIP("AddressSanitizer has its own allocator");
#else
        platform::tuneAllocator();
        // Left to itself, glibc would raise its mapping threshold to 8 MB here and
        // serve the next 2 MB block from the heap.
        // Volatile: a compiler may otherwise drop a block that is only freed.
        void *volatile big = std::malloc(8 << 20);
        QVERIFY(big);
        std::free(big);
        const size_t before = mallinfo2().hblks;
        void *volatile block = std::malloc(2 << 20);
        QVERIFY(block);
        QCOMPARE(mallinfo2().hblks, before + 1);
        std::free(block);
#endif
    }
};

QTEST_GUILESS_MAIN(TestAllocator)
#include "tst_allocator.moc"
