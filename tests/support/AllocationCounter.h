#pragma once
// Counts heap allocations (operator new and the malloc family) made on the threads that asked
// for counting, or on every thread. Link tv_allocation_counter into a test program to use it;
// it replaces the allocation functions, so it cannot be combined with a sanitizer. In the
// RealtimeSanitizer build the same scopes are checked by the sanitizer instead (RealtimeScopes.cpp).

#include <cstddef>

namespace testsupport {

class AllocationCounter {
public:
    // Counts allocations made on the calling thread while the scope lives.
    class ThisThread {
    public:
        ThisThread();
        ~ThisThread();
        ThisThread(const ThisThread&) = delete;
        ThisThread& operator=(const ThisThread&) = delete;
        std::size_t count() const;

    private:
        std::size_t start_;
    };

    // Counts allocations made on every thread while the scope lives.
    class AllThreads {
    public:
        AllThreads();
        ~AllThreads();
        AllThreads(const AllThreads&) = delete;
        AllThreads& operator=(const AllThreads&) = delete;
        std::size_t count() const;

    private:
        std::size_t start_;
    };
};

}  // namespace testsupport
