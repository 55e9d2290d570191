#include "platform/inherit_list.hpp"

#include <utility>

namespace kelvora::platform::win32 {

InheritList::InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ready_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
             UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    if (!ready_) error_ = GetLastError();
}

InheritList::~InheritList() {
    if (ready_) DeleteProcThreadAttributeList(list_);
}

} // namespace kelvora::platform::win32
