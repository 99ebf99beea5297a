#include <QtTest>

#include <cstdlib>
#include <cstring>

#include "SpriteApplication.h"
#include "SpriteTestMain.h"

// AddressSanitizer brings an allocator of its own. GCC says so with __SANITIZE_ADDRESS__, clang
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define LANQUE_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANQUE_SANITIZER_HEAP 1
#endif
#endif

// glibc tells what its heap holds through mallinfo2 from 2.33 on; mallinfo before it counts in
// int, which a heap of a few GB overflows.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#define LANQUE_HAS_MALLINFO2 1
#endif

#if defined(LANQUE_HAS_MALLINFO2) && !defined(LANQUE_SANITIZER_HEAP)
#include <malloc.h>
#define LANQUE_READS_GLIBC_HEAP 1

namespace {
// Seen from outside, so that the compiler keeps every allocation the test makes.
void *volatile allocationSink = nullptr;

char *allocateTouched(size_t bytes, char fill)
{
    auto *block = static_cast<char *>(std::malloc(bytes));
    if (block)
        std::memset(block, fill, bytes);
    allocationSink = block;
    return block;
}
} // namespace
#endif

// The application set-up that the program, the tests and the benchmarks share.
class tst_SpriteApplication : public QObject
{
    Q_OBJECT
private slots:
    void quittingIsLeftToTheTray();
    void freedLargeBuffersGoBackToTheSystem_data();
    void freedLargeBuffersGoBackToTheSystem();
};

void tst_SpriteApplication::quittingIsLeftToTheTray()
{
    QVERIFY(SpriteApplication::isSetUp());
    QVERIFY(!QApplication::quitOnLastWindowClosed());
}

// A stream meets oversized and finely fragmented messages again and again; the socket builds
// each one in a buffer of megabytes. Left to itself, glibc then keeps that much freed memory
// for good, and the program looks as if it leaked. After such a buffer is gone, a large block
// must still get a mapping of its own, and freed heap must not pile up at the heap's top.
void tst_SpriteApplication::freedLargeBuffersGoBackToTheSystem_data()
{
    QTest::addColumn<int>("earlierBufferBytes");
    QTest::newRow("no large buffer yet") << 0;
    // glibc's thresholds only ever rise: this row must come after the baseline.
    QTest::newRow("after an oversized message") << 4 * 1024 * 1024;
}

void tst_SpriteApplication::freedLargeBuffersGoBackToTheSystem()
{
#if defined(LANQUE_SANITIZER_HEAP)
    QSKIP("reads glibc's own allocator, which AddressSanitizer replaces in this build");
#elif !defined(__GLIBC__)
    QSKIP("reads glibc's own allocator, which this system does not use");
#elif !defined(LANQUE_READS_GLIBC_HEAP)
    QSKIP("reads glibc's heap through mallinfo2, which glibc before 2.33 lacks");
#else
    QFETCH(int, earlierBufferBytes);
    if (earlierBufferBytes > 0) {
        // Written to, as the socket's buffer is.
        char *earlier = allocateTouched(size_t(earlierBufferBytes), 1);
        QVERIFY(earlier);
        std::free(earlier);
    }

    const size_t mappedBefore = mallinfo2().hblkhd;
    const size_t blockBytes = 1024 * 1024;
    char *block = allocateTouched(blockBytes, 2);
    QVERIFY(block);
    QVERIFY2(mallinfo2().hblkhd >= mappedBefore + blockBytes,
             "a 1 MB block came from the heap, where freeing it would leave it in the process");
    std::free(block);
    QCOMPARE(mallinfo2().hblkhd, mappedBefore);

    // Blocks under the mapping threshold come from the heap; freed at its top, glibc hands all
    // but the trim threshold back.
    QVector<char *> small;
    for (int i = 0; i < 64; ++i) {
        small << allocateTouched(64 * 1024, 3);
        QVERIFY(small.last());
    }
    for (int i = small.size() - 1; i >= 0; --i)
        std::free(small.at(i));
    QVERIFY2(mallinfo2().keepcost <= size_t(SpriteApplication::MallocTrimThresholdBytes) + 64 * 1024,
             qPrintable(QStringLiteral("%1 bytes of freed heap kept at its top")
                            .arg(mallinfo2().keepcost)));
#endif
}

LANQUE_TEST_MAIN(tst_SpriteApplication)
#include "tst_spriteapplication.moc"
