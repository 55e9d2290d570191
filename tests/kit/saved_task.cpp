// kit-tool save-task: the user's own task as Task Scheduler gives it back, in a file that
// schtasks /Create /XML takes again.

#include "kit_tool.hpp"

namespace kelvora::kit {

namespace {

constexpr DWORD defaultQuerySeconds = 60;

// The tool's output, which it writes in the console's output code page when it goes to a
// file: set to UTF-8 for the query, so that a path with Vietnamese letters survives.
struct Utf8Console {
    UINT previous = GetConsoleOutputCP();
    Utf8Console() {
        if (previous != 0) SetConsoleOutputCP(CP_UTF8);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    ~Utf8Console() {
        if (previous != 0) SetConsoleOutputCP(previous);
    }
};

} // namespace

int saveTask(const Args& args) {
    DWORD seconds = defaultQuerySeconds;
    if (args.size() == 4 && args[2] == L"--seconds")
        seconds = wcstoul(args[3].c_str(), nullptr, 10);
    if ((args.size() != 2 && args.size() != 4) || seconds == 0) {
        say("usage: kit-tool save-task NAME FILE [--seconds LIMIT]\r\n");
        return 2;
    }
    const std::wstring& file = args[1];
    const std::wstring output = file + L".query";
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    // The system's own tool, whatever SystemRoot says.
    const std::wstring tool = std::wstring(system, n) + L"\\schtasks.exe";
    Ended ended;
    {
        const Utf8Console utf8Console;
        ended = runToFile(tool, {"/Query", "/XML", "/TN", utf8(args[0])}, output, seconds * 1000);
    }
    const std::string text = readWholeFile(output).value_or("");
    DeleteFileW(output.c_str());
    if (!ended.started || ended.stopped) {
        say(ended.stopped ? "kit-tool: schtasks /Query gave no answer within " +
                                std::to_string(seconds) + " s\r\n"
                          : std::string("kit-tool: schtasks.exe could not be started\r\n"));
        return 2;
    }
    if (ended.exitCode != 0) {
        // Without the task the query fails; its text says so in the system's language.
        say(text);
        return 1;
    }

    // The document declares UTF-16, which is what /Create /XML reads best: a byte order
    // mark and UTF-16LE, whichever of the two the tool wrote.
    std::string document;
    if (text.starts_with("\xFF\xFE")) {
        document = text;
    } else {
        const std::wstring w = wide(text);
        document = "\xFF\xFE";
        document.append(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
    }
    if (document.find(std::string("<\0T\0a\0s\0k\0", 10)) == std::string::npos) {
        say("kit-tool: schtasks /Query /XML gave no task document:\r\n" + text);
        return 2;
    }
    return writeWholeFile(file, document) ? 0 : 2;
}

} // namespace kelvora::kit
