// Where the standard library would throw, the product aborts.
//
// The agent is built without exceptions, so nothing in it could catch one: a throw ends in
// std::terminate, which aborts (app/terminate.cpp). libstdc++'s containers and strings
// throw through out-of-line helpers (std::__throw_length_error and its kin), and operator
// new throws std::bad_alloc when memory runs out. The library's own copies of these bring
// the copy-on-write string and exception classes, the exception runtime and the unwinder,
// and through that runtime's locks and thread-local data libwinpthread: 77 KB of a 180 KB
// image, for nothing but a longer way to the same abort. Defined here, in the
// executable's own objects, they keep the library's copies out of the link. Both halves
// are needed: either alone still links the exception runtime.
//
// Every helper of the library's file of them is defined, used or not: one missing would
// bring that file back, and its definitions would clash with these at the link.

#include <cstdlib>
#include <new>
#include <string>

// NOLINTBEGIN(bugprone-reserved-identifier): the library's own names are the point.
// <string> brings their declarations (bits/functexcept.h), which make them noreturn.
namespace std {

void __throw_bad_exception() {
    std::abort();
}
void __throw_bad_alloc() {
    std::abort();
}
void __throw_bad_array_new_length() {
    std::abort();
}
void __throw_bad_cast() {
    std::abort();
}
void __throw_bad_typeid() {
    std::abort();
}
void __throw_logic_error(const char*) {
    std::abort();
}
void __throw_domain_error(const char*) {
    std::abort();
}
void __throw_invalid_argument(const char*) {
    std::abort();
}
void __throw_length_error(const char*) {
    std::abort();
}
void __throw_out_of_range(const char*) {
    std::abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
    std::abort();
}
void __throw_runtime_error(const char*) {
    std::abort();
}
void __throw_range_error(const char*) {
    std::abort();
}
void __throw_overflow_error(const char*) {
    std::abort();
}
void __throw_underflow_error(const char*) {
    std::abort();
}

} // namespace std
// NOLINTEND(bugprone-reserved-identifier)

// The plain and array forms end here when memory runs out. The nothrow forms must still
// answer with a null pointer: the library's would call the aborting form above.
void* operator new(std::size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) std::abort();
    return block;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
