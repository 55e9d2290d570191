// The user's own task as Task Scheduler gives it back, in a file that schtasks /Create /XML
// takes again; and whether the answer says precisely that there is no such task.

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

// The system's own words for "not found" (schtasks prints "ERROR: " and them), in the
// user's language; and Windows' English ones, which the tool prints on some systems
// whatever the language.
bool saysNotFound(const std::string& text) {
    if (text.find("The system cannot find the file specified") != std::string::npos) return true;
    const std::string words = systemWords(ERROR_FILE_NOT_FOUND);
    return !words.empty() && text.find(words) != std::string::npos;
}

std::wstring systemTool(const wchar_t* name) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(system, n) + L"\\" + name;
}

TaskQuery queryTask(const std::wstring& name, DWORD seconds, const std::wstring& scratch) {
    TaskQuery q;
    // The system's own tool, whatever SystemRoot says.
    const std::wstring tool = systemTool(L"schtasks.exe");
    Ended ended;
    {
        const Utf8Console utf8Console;
        ended = runToFile(tool, {"/Query", "/XML", "/TN", utf8(name)}, scratch, seconds * 1000);
    }
    const std::string text = readWholeFile(scratch).value_or("");
    DeleteFileW(scratch.c_str());
    if (!ended.started) {
        q.why = "schtasks.exe could not be started (error " + std::to_string(ended.error) + ")";
        return q;
    }
    if (ended.stopped) {
        q.why = "schtasks /Query gave no answer within " + std::to_string(seconds) + " s";
        return q;
    }
    if (ended.exitCode != 0) {
        // Any other refusal ("Access is denied") says nothing of whether the task exists.
        if (ended.exitCode == 1 && saysNotFound(text)) {
            q.kind = TaskQuery::NoSuchTask;
        } else {
            q.why =
                "schtasks /Query ended with code " + std::to_string(ended.exitCode) + ": " + text;
        }
        return q;
    }
    // The document declares UTF-16, which is what /Create /XML reads best: a byte order
    // mark and UTF-16LE, whichever of the two the tool wrote.
    if (text.starts_with("\xFF\xFE")) {
        q.document = text;
    } else {
        const std::wstring w = wide(text);
        q.document = "\xFF\xFE";
        q.document.append(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
    }
    if (q.document.find(std::string("<\0T\0a\0s\0k\0", 10)) == std::string::npos) {
        q.document.clear();
        q.why = "schtasks /Query /XML gave no task document: " + text;
        return q;
    }
    q.kind = TaskQuery::Saved;
    return q;
}

int saveTask(const Args& args) {
    DWORD seconds = defaultQuerySeconds;
    if (args.size() == 4 && args[2] == L"--seconds")
        seconds = wcstoul(args[3].c_str(), nullptr, 10);
    if ((args.size() != 2 && args.size() != 4) || seconds == 0) {
        say("usage: kit-tool save-task NAME FILE [--seconds LIMIT]\r\n");
        return 2;
    }
    const std::wstring& file = args[1];
    const TaskQuery q = queryTask(args[0], seconds, file + L".query");
    if (q.kind == TaskQuery::NoSuchTask) {
        say("kit-tool: there is no task " + utf8(args[0]) + " (schtasks cannot find it)\r\n");
        return 1;
    }
    if (q.kind == TaskQuery::Failed) {
        say("kit-tool: " + q.why + "\r\n");
        return 2;
    }
    return writeWholeFile(file, q.document) ? 0 : 2;
}

} // namespace kelvora::kit
