// The signal hand-over when its set-up fails after the pipe is made: the
// allocation right after pipe2() (the socket notifier) throws std::bad_alloc,
// and the pipe's two ends must be closed again. pipe2() is interposed here to
// arm the failure of the next allocation on this thread, through a replaced
// operator new.

#include <QCoreApplication>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "core/outside_end.h"

// The address sanitizer has operator new and pipe2() of its own.
#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_OWN_ALLOCATOR 0
#endif
#endif
#ifndef OSTREL_OWN_ALLOCATOR
#define OSTREL_OWN_ALLOCATOR 1
#endif

namespace {

[[maybe_unused]] bool g_armed = false;                  // the next pipe2() arms the failure
[[maybe_unused]] thread_local bool t_failNext = false;  // the next allocation of this thread throws

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace

#if OSTREL_OWN_ALLOCATOR
extern "C" int pipe2(int fds[2], int flags) {
    const int result = static_cast<int>(::syscall(SYS_pipe2, fds, flags));
    if (result == 0 && g_armed) {
        g_armed = false;
        t_failNext = true;
    }
    return result;
}

void* operator new(std::size_t size) {
    if (t_failNext) {
        t_failNext = false;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#endif

// The allocator and pipe2() above replace the global ones; the test is ours.
namespace ostrel::testing {

class OutsideEndFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void aSetUpThatFailsAfterThePipeClosesIt() {
#if !OSTREL_OWN_ALLOCATOR
        QSKIP("the address sanitizer owns operator new and pipe2()");
#endif
        {
            ostrel::OutsideEnd warmUp([] {});
        }  // what Qt sets up once, first
        const int before = OpenDescriptors();
        g_armed = true;
        bool threw = false;
        try {
            ostrel::OutsideEnd end([] {});
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        QVERIFY2(threw, "the allocation after pipe2() did not fail");
        QCOMPARE(OpenDescriptors(), before);

        // Made whole, it works and closes what it made when it goes.
        {
            ostrel::OutsideEnd end([] {});
            QCOMPARE(OpenDescriptors(), before + 2);
        }
        QCOMPARE(OpenDescriptors(), before);
    }
};

}  // namespace ostrel::testing

QTEST_GUILESS_MAIN(ostrel::testing::OutsideEndFaultsTest)
#include "outside_end_faults_test.moc"
