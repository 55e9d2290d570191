// The product's terminate handler: it only aborts.
//
// The default one prints the type of an uncaught exception, demangled, to standard error.
// The agent throws nothing and is a GUI program with no standard error to read, but that
// handler alone pulls the C++ demangler into the executable (about 45 KB of a 290 KB
// image). libstdc++ installs the handler by this name, so defining it here, in the
// executable's own objects, keeps the library's copy out of the link.

#include <cstdlib>

namespace __gnu_cxx {

// NOLINTNEXTLINE(bugprone-reserved-identifier): the library's own name is the point.
[[noreturn]] void __verbose_terminate_handler() {
    std::abort();
}

} // namespace __gnu_cxx
