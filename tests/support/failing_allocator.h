// An operator new that fails the n-th allocation of the thread that arms it,
// for tests of what a run does when storage runs out at each point in turn.
// It replaces the program's operator new and delete: include this header in
// one source file of a test program, and only in a program of its own.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {

// Allocations left before the one that fails, on the armed thread; 0: none fails.
inline thread_local long t_allocations_left = 0;
inline thread_local long t_allocations_made = 0;

inline void* allocate_or_fail(std::size_t size) {
    ++t_allocations_made;
    if (t_allocations_left > 0 && --t_allocations_left == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace testsupport

void* operator new(std::size_t size) { return testsupport::allocate_or_fail(size); }
void* operator new[](std::size_t size) { return testsupport::allocate_or_fail(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
