#include "core/file_identity.hpp"

namespace kelvora {

bool isSameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.id || b.id) return a.id && b.id && *a.id == *b.id;
    return a.index && b.index && *a.index == *b.index;
}

} // namespace kelvora
