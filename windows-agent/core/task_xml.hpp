#pragma once
// The wake task: its per-user name, its XML document and the bytes of the file through
// which the document reaches schtasks.exe. No I/O here: the caller looks up the user and
// writes the file.

#include "core/config.hpp"
#include "core/error.hpp"

#include <string>
#include <string_view>

namespace kelvora {

// "Kelvora-AutoSync-" + sid; the SID must have the form S-1-n-n...
Result<std::string> taskName(std::string_view sid);

// Text made safe as XML character data and attribute values: markup characters and
// quotes as references, tab and line breaks as character references (so they survive
// attribute normalisation), and whatever XML cannot hold at all (other control
// characters, U+FFFE, U+FFFF, invalid UTF-8 bytes) as U+FFFD.
std::string escaped(std::string_view text);

// The task document, UTF-8: starts `exePath --run` at both of config.Times (read as
// UTC+07:00 whatever the machine's zone) and a minute after the user logs on. Only the
// times of `config` are used.
Result<std::string> taskXML(std::string_view exePath, std::string_view sid, const Config& config);

// The document in the form Task Scheduler itself writes task files: UTF-16LE with a byte
// order mark and a declaration that names UTF-16, and no terminating zero. Invalid UTF-8
// bytes become U+FFFD.
std::string taskFileBytes(std::string_view document);

} // namespace kelvora
