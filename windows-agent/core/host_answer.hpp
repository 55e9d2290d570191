#pragma once
// The answers of a host run, composed from what the run found: who may ask, and what the
// extension is told on success and on failure.

#include "core/config.hpp"
#include "core/framing.hpp"
#include "core/origin.hpp"

#include <string>
#include <string_view>

namespace kelvora {

// Not carried out, with only this text.
Response failureResponse(std::string_view text);

// An action that failed: its text and WINDOWS_CONFIG, or for a failed Windows tool the
// tool's step and code.
Response actionFailure(const Error& error);

// Carried out: the version and the configuration as it now stands (the browser by its
// file name only; the extension id is not reported).
Response successResponse(const Config& config);

} // namespace kelvora
