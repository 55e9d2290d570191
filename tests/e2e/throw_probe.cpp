// A program of the tests' own, built as the agent is (no exceptions) with the agent's
// throw helpers and operator new: each argument takes one of the library's ways to a
// throw, and the helpers must end the program where the library would have thrown.
// Prints what it got and exits 0 when nothing ended it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Out of reach of any allocation, and not known to the compiler as a constant.
std::size_t huge() {
    volatile std::size_t size = SIZE_MAX / 2;
    return size;
}

} // namespace

int main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "string-length") == 0) {
        std::string text;
        text.reserve(text.max_size() + huge() * 0 + 1);
    } else if (std::strcmp(what, "vector-at") == 0) {
        std::vector<int> numbers(3);
        std::printf("%d\n", numbers.at(huge() % 7 + 3));
    } else if (std::strcmp(what, "new") == 0) {
        std::printf("%p\n", ::operator new(huge()));
    } else if (std::strcmp(what, "nothrow-new") == 0) {
        char* block = new (std::nothrow) char[huge()];
        std::printf("%s\n", block == nullptr ? "null" : "a block");
        delete[] block;
    } else if (std::strcmp(what, "ordinary") == 0) {
        std::vector<std::string> words(1000, "word");
        std::printf("%zu\n", words.size() * words.back().size());
    } else {
        std::printf("unknown probe %s\n", what);
        return 2;
    }
    return 0;
}
