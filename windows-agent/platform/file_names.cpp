#include "platform/file_names.hpp"

#include "platform/win32.hpp"

namespace kelvora::platform {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    const std::wstring wa = win32::wide(a), wb = win32::wide(b);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

} // namespace kelvora::platform
