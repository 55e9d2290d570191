#include "app/host.hpp"

namespace kelvora {

// Placeholder until the messaging layer lands: a host run answers nothing yet.
void native(const std::string&) {}

} // namespace kelvora
