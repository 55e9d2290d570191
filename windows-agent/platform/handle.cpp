#include "platform/handle.hpp"

#include <windows.h>

namespace kelvora::platform {

void Handle::reset(void* h) {
    if (handle_) CloseHandle(handle_);
    handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
}

} // namespace kelvora::platform
