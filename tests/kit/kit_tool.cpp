// kit-tool.exe: see kit_tool.hpp. `run` is started by run-tests.cmd; the kit's checks
// also start the other commands by themselves.

#include "kit_tool.hpp"

#include "core/cmdline.hpp"
#include "core/utf8.hpp"

#include <cstdlib>
#include <optional>

namespace kelvora::kit {

std::string utf8(const std::wstring& text) {
    return utf8::fromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring wide(const std::string& text) {
    const std::u16string w = utf8::toUtf16(text);
    return {w.begin(), w.end()};
}

namespace {

void writeAll(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                       nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

int printSid() {
    const auto sid = userSid();
    if (!sid) return 2;
    say(utf8(*sid) + "\r\n");
    return 0;
}

// kit-tool report-env NAME FILE: the variable as this process got it, in UTF-16, so that
// the runner learns what a child of its sees without any console code page between.
int reportEnvironment(const Args& args) {
    if (args.size() != 2) return 2;
    std::wstring value(32767, L'\0');
    const DWORD n =
        GetEnvironmentVariableW(args[0].c_str(), value.data(), static_cast<DWORD>(value.size()));
    value.resize(n < value.size() ? n : 0);
    return writeWholeFile(args[1], std::string(reinterpret_cast<const char*>(value.data()),
                                               value.size() * sizeof(wchar_t)))
               ? 0
               : 2;
}

} // namespace

void say(const std::string& text, const std::wstring& copy) {
    // On a console, as UTF-16: a path with letters outside its code page shows as it is.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    const std::wstring w = wide(text);
    if (!GetConsoleMode(out, &mode) ||
        !WriteConsoleW(out, w.data(), static_cast<DWORD>(w.size()), &written, nullptr))
        writeAll(out, text);
    if (copy.empty()) return;
    const HANDLE f = CreateFileW(copy.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    writeAll(f, text);
    CloseHandle(f);
}

std::optional<std::string> readWholeFile(const std::wstring& path) {
    const HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(f, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(f);
    if (!ok) return std::nullopt;
    return bytes;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string systemWords(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string words = n > 0 ? utf8(std::wstring(message, n)) : "";
    LocalFree(message);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    return words;
}

bool writeWholeFile(const std::wstring& path, const std::string& bytes) {
    const HANDLE f =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    return CloseHandle(f) && ok;
}

} // namespace kelvora::kit

int wmain() {
    using namespace kelvora::kit;
    // A test program that crashes must end at once, not wait for someone to close a
    // Windows Error Reporting window; the children inherit this.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const std::wstring line = GetCommandLineW();
    Args args;
    for (const auto& a : kelvora::cmdline::split(
             std::u16string_view(reinterpret_cast<const char16_t*>(line.data()), line.size())))
        args.emplace_back(a.begin(), a.end());
    const std::wstring command = args.size() > 1 ? args[1] : L"";
    const Args rest(args.begin() + std::min<std::size_t>(args.size(), 2), args.end());
    if (command == L"run") return runKit(rest);
    if (command == L"sid") return printSid();
    if (command == L"report-env") return reportEnvironment(rest);
    if (command == L"zip") return zipFolder(rest);
    if (command == L"save-task") return saveTask(rest);
    say("usage: kit-tool run ARGUMENTS | sid | report-env NAME FILE | zip ARCHIVE FOLDER | "
        "save-task NAME FILE [--seconds LIMIT]\r\n");
    return 2;
}
