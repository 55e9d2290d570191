#pragma once
// URL-safe base64 (A-Z a-z 0-9 - _) with the trailing '=' left off, so the text can sit in
// a URL fragment and a file name as it is. 32 bytes give 43 characters.

#include <string>
#include <string_view>

namespace kelvora {

std::string base64url(std::string_view bytes);

} // namespace kelvora
