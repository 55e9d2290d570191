#include "changes.hpp"

#include "task_meaning.hpp"

#include <algorithm>
#include <cstring>

namespace kelvora::kit {

namespace {

constexpr DWORD taskToolSeconds = 60;

bool appendDurably(const std::wstring& path, const std::string& text) {
    const HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(f);
    return CloseHandle(f) && ok;
}

// --- The registry, under HKCU -----------------------------------------------------------

struct Key {
    HKEY h = nullptr;
    LSTATUS status = ERROR_SUCCESS;
    Key(const std::wstring& subkey, REGSAM access, bool create = false) {
        status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, access,
                                          nullptr, &h, nullptr)
                        : RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, access, &h);
        if (status != ERROR_SUCCESS) h = nullptr;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (h != nullptr) RegCloseKey(h);
    }
};

bool keyExists(const std::wstring& subkey) {
    return Key(subkey, KEY_READ).h != nullptr;
}

// The key or the folder above this one: both are named with backslashes.
std::wstring parentOf(const std::wstring& path) {
    const std::size_t at = path.find_last_of(L'\\');
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

// The deepest of the key (or folder) and those above it that exists now.
std::wstring deepestExisting(std::wstring path, bool (*found)(const std::wstring&)) {
    while (!path.empty() && !found(path)) path = parentOf(path);
    return path;
}

struct KeyContents {
    std::vector<RegistryValue> values;
    DWORD subkeys = 0;
};

// Nothing when the key does not exist; its status in `status` otherwise.
std::optional<KeyContents> readKey(const std::wstring& subkey, LSTATUS& status) {
    const Key key(subkey, KEY_READ);
    status = key.status;
    if (key.h == nullptr) return std::nullopt;
    KeyContents c;
    DWORD count = 0, longestName = 0, longestData = 0;
    status = RegQueryInfoKeyW(key.h, nullptr, nullptr, nullptr, &c.subkeys, nullptr, nullptr,
                              &count, &longestName, &longestData, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return std::nullopt;
    for (DWORD i = 0; i < count; ++i) {
        std::wstring name(longestName + 1, L'\0');
        std::string data(longestData, '\0');
        DWORD nameLength = longestName + 1, type = 0, size = longestData;
        status = RegEnumValueW(key.h, i, name.data(), &nameLength, nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &size);
        if (status != ERROR_SUCCESS) return std::nullopt;
        c.values.push_back({utf8(name.substr(0, nameLength)), type, data.substr(0, size)});
    }
    std::ranges::sort(c.values, {}, &RegistryValue::name);
    return c;
}

std::optional<RegistryValue> readValue(const std::wstring& subkey, const std::wstring& name,
                                       LSTATUS& status) {
    const Key key(subkey, KEY_READ);
    status = key.status;
    if (key.h == nullptr) return std::nullopt;
    DWORD type = 0, size = 0;
    status = RegQueryValueExW(key.h, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    std::string data(size, '\0');
    status = RegQueryValueExW(key.h, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return RegistryValue{utf8(name), type, data.substr(0, size)};
}

// The keys from `subkey` up to (not including) `kept` that have no value and no subkey;
// the first that is not empty ends it.
LSTATUS removeEmpty(std::wstring subkey, const std::wstring& kept) {
    while (!subkey.empty() && subkey.size() > kept.size()) {
        LSTATUS status = ERROR_SUCCESS;
        const auto c = readKey(subkey, status);
        if (c && (!c->values.empty() || c->subkeys > 0)) return ERROR_SUCCESS;
        if (c) {
            status = RegDeleteKeyW(HKEY_CURRENT_USER, subkey.c_str());
            if (status != ERROR_SUCCESS) return status;
        }
        subkey = parentOf(subkey);
    }
    return ERROR_SUCCESS;
}

Failure fail(std::string what, DWORD code) {
    return {std::move(what), code};
}

// --- Each kind put back -----------------------------------------------------------------

std::optional<Failure> putBackKey(const Entry& e) {
    const std::wstring subkey = wide(e.where);
    LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, subkey.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return fail("it could not be deleted", static_cast<DWORD>(status));
    if (e.existed) {
        const auto values = parseValues(e.saved);
        if (!values) return fail("its saved values cannot be read", ERROR_INVALID_DATA);
        const Key key(subkey, KEY_WRITE, true);
        if (key.h == nullptr) return fail("it could not be made again", key.status);
        for (const RegistryValue& v : *values) {
            status = RegSetValueExW(key.h, wide(v.name).c_str(), 0, v.type,
                                    reinterpret_cast<const BYTE*>(v.data.data()),
                                    static_cast<DWORD>(v.data.size()));
            if (status != ERROR_SUCCESS)
                return fail("its value " + v.name + " could not be written", status);
        }
        const auto now = readKey(subkey, status);
        if (!now || now->values != *values)
            return fail("it does not hold the saved values after the import",
                        now ? ERROR_INVALID_DATA : static_cast<DWORD>(status));
    } else if (keyExists(subkey)) {
        return fail("it is still there after its deletion", ERROR_ACCESS_DENIED);
    }
    status = removeEmpty(parentOf(subkey), wide(e.parent));
    if (status != ERROR_SUCCESS) return fail("a key above it that the run made stays", status);
    return std::nullopt;
}

std::optional<Failure> putBackValue(const Entry& e) {
    const std::wstring subkey = wide(e.where), name = wide(e.name);
    LSTATUS status = ERROR_SUCCESS;
    if (e.existed) {
        const auto values = parseValues(e.saved);
        if (!values || values->size() != 1)
            return fail("its saved value cannot be read", ERROR_INVALID_DATA);
        const RegistryValue& v = values->front();
        const Key key(subkey, KEY_WRITE, true);
        if (key.h == nullptr) return fail("its key could not be opened", key.status);
        status = RegSetValueExW(key.h, name.c_str(), 0, v.type,
                                reinterpret_cast<const BYTE*>(v.data.data()),
                                static_cast<DWORD>(v.data.size()));
        if (status != ERROR_SUCCESS) return fail("it could not be written", status);
        const auto now = readValue(subkey, name, status);
        if (!now || *now != v) return fail("it does not hold the saved value", ERROR_INVALID_DATA);
        return std::nullopt;
    }
    {
        const Key key(subkey, KEY_WRITE);
        if (key.h != nullptr) {
            status = RegDeleteValueW(key.h, name.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                return fail("it could not be deleted", status);
        }
    }
    if (readValue(subkey, name, status)) return fail("it is still there", ERROR_ACCESS_DENIED);
    status = removeEmpty(subkey, wide(e.parent));
    if (status != ERROR_SUCCESS) return fail("a key that the run made stays", status);
    return std::nullopt;
}

std::optional<Failure> putBackFile(const Entry& e) {
    const std::wstring target = wide(e.where);
    if (e.existed) {
        if (!CopyFileW(wide(e.saved).c_str(), target.c_str(), FALSE))
            return fail("it could not be copied back from " + e.saved, GetLastError());
        const auto now = readWholeFile(target), was = readWholeFile(wide(e.saved));
        if (!now || !was || *now != *was)
            return fail("it differs from its saved copy " + e.saved, ERROR_INVALID_DATA);
        return std::nullopt;
    }
    if (!DeleteFileW(target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return fail("it could not be deleted", GetLastError());
    // A file still open elsewhere keeps its name until the last handle goes.
    if (exists(target)) return fail("it is still there after its deletion", ERROR_ACCESS_DENIED);
    return std::nullopt;
}

// --- Folders ----------------------------------------------------------------------------

bool gone(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A file, a link or a folder with all it holds; ERROR_SUCCESS when it is gone, already or
// now. A link (a junction, a symbolic link) goes itself, never what it leads to.
DWORD removeTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return gone(GetLastError()) ? ERROR_SUCCESS : GetLastError();
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return GetLastError();
        DWORD code = ERROR_SUCCESS;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") code = removeTree(path + L"\\" + name);
        } while (code == ERROR_SUCCESS && FindNextFileW(find, &found));
        if (code == ERROR_SUCCESS && GetLastError() != ERROR_NO_MORE_FILES) code = GetLastError();
        FindClose(find);
        if (code != ERROR_SUCCESS) return code;
    }
    const bool removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    return removed || gone(GetLastError()) ? ERROR_SUCCESS : GetLastError();
}

std::optional<Failure> putBackFolder(const Entry& e) {
    const std::wstring folder = wide(e.where), kept = wide(e.parent);
    if (const DWORD code = removeTree(folder); code != ERROR_SUCCESS)
        return fail("it could not be deleted with all it holds", code);
    if (exists(folder)) return fail("it is still there after its deletion", ERROR_ACCESS_DENIED);
    // The folders above it that the run made, while they are empty.
    for (std::wstring above = parentOf(folder); above.size() > kept.size();
         above = parentOf(above)) {
        if (RemoveDirectoryW(above.c_str()) || gone(GetLastError())) continue;
        if (GetLastError() == ERROR_DIR_NOT_EMPTY) break;
        return fail("a folder above it that the run made stays", GetLastError());
    }
    return std::nullopt;
}

// --- The user's task --------------------------------------------------------------------

std::optional<Failure> runTaskTool(const std::vector<std::string>& arguments,
                                   const std::wstring& scratch, std::string& text) {
    const Ended ended =
        runToFile(systemTool(L"schtasks.exe"), arguments, scratch, taskToolSeconds * 1000);
    text = readWholeFile(scratch).value_or("");
    DeleteFileW(scratch.c_str());
    if (!ended.started) return fail("schtasks.exe could not be started", ended.error);
    if (ended.stopped)
        return fail("schtasks " + arguments[0] + " gave no answer within " +
                        std::to_string(taskToolSeconds) + " s",
                    WAIT_TIMEOUT);
    if (ended.exitCode != 0) {
        std::string said = text;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        return Failure{"schtasks " + arguments[0] + " failed: " + said, ended.exitCode, true};
    }
    return std::nullopt;
}

// A task document as /Create /XML reads it (UTF-16LE after a byte order mark), in UTF-8.
std::string documentText(const std::string& document) {
    const std::string_view units = std::string_view(document).substr(2);
    std::wstring text(units.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), units.data(), text.size() * sizeof(wchar_t));
    return utf8(text);
}

bool sameAccount(const std::string& a, const std::string& b) {
    return CompareStringOrdinal(wide(a).c_str(), -1, wide(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The task as Task Scheduler holds it once it is made again, against the saved document,
// by what each tells Task Scheduler: it keeps a task in its own form, so the bytes may
// differ where the task does not.
std::optional<Failure> compareWithSaved(const Entry& e, const std::wstring& scratch) {
    const auto saved = readWholeFile(wide(e.saved));
    if (!saved || !saved->starts_with("\xFF\xFE"))
        return fail("its saved document " + e.saved + " cannot be read", ERROR_INVALID_DATA);
    const TaskQuery now = queryTask(wide(e.where), taskToolSeconds, scratch);
    if (now.kind == TaskQuery::NoSuchTask)
        return fail("Task Scheduler has no such task after its /Create", ERROR_NOT_FOUND);
    if (now.kind == TaskQuery::Failed)
        return fail("it could not be read back: " + now.why, ERROR_INVALID_DATA);
    const auto was = test::readDocument(documentText(*saved));
    const auto is = test::readDocument(documentText(now.document));
    if (!was || !is)
        return fail(std::string(was ? "the task read back" : "its saved document") +
                        " is not a whole task document",
                    ERROR_INVALID_DATA);
    const test::Comparison compared = test::compareTasks(*was, *is, sameAccount);
    if (compared.differences.empty()) return std::nullopt;
    std::string differences;
    for (const std::string& d : compared.differences)
        differences += (differences.empty() ? "" : "; ") + d;
    return fail("Task Scheduler holds it otherwise than saved: " + differences, ERROR_INVALID_DATA);
}

std::optional<Failure> putBackTask(const Entry& e, const std::wstring& scratch) {
    std::string text;
    if (e.existed) {
        if (auto created =
                runTaskTool({"/Create", "/XML", e.saved, "/TN", e.where, "/F"}, scratch, text))
            return created;
        return compareWithSaved(e, scratch);
    }
    auto deleted = runTaskTool({"/Delete", "/TN", e.where, "/F"}, scratch, text);
    // Gone already (the smoke removes its task itself) is as good as deleted; any other
    // refusal leaves it where it is.
    if (deleted && deleted->code == 1 && saysNotFound(text)) return std::nullopt;
    return deleted;
}

} // namespace

std::optional<Journal> Journal::open(const std::wstring& path) {
    Journal j;
    j.path_ = path;
    if (const auto text = readWholeFile(path)) {
        auto entries = parseJournal(*text);
        if (!entries) return std::nullopt;
        j.entries_ = std::move(*entries);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    return j;
}

bool Journal::record(Entry& e) {
    e.id = entries_.empty() ? 1 : entries_.back().id + 1;
    if (!appendDurably(path_, formatEntry(e))) return false;
    entries_.push_back(e);
    return true;
}

bool Journal::markDone(int id) {
    if (!appendDurably(path_, formatDone(id))) return false;
    for (Entry& e : entries_)
        if (e.id == id) e.done = true;
    return true;
}

std::optional<Failure> saveKey(Journal& journal, const std::wstring& subkey) {
    Entry e;
    e.kind = Change::Key;
    e.where = utf8(subkey);
    LSTATUS status = ERROR_SUCCESS;
    const auto now = readKey(subkey, status);
    if (!now && status != ERROR_FILE_NOT_FOUND)
        return fail("HKCU\\" + e.where + " could not be read", status);
    // Its subkeys would not come back; none of ours has any.
    if (now && now->subkeys > 0)
        return fail("HKCU\\" + e.where + " has subkeys, which the kit does not save",
                    ERROR_NOT_SUPPORTED);
    e.existed = now.has_value();
    if (now) e.saved = formatValues(now->values);
    e.parent = utf8(deepestExisting(e.existed ? parentOf(subkey) : subkey, keyExists));
    if (!journal.record(e))
        return fail("the journal " + utf8(journal.path()) + " could not be written",
                    GetLastError());
    return std::nullopt;
}

std::optional<Failure> setValue(Journal& journal, const std::wstring& subkey,
                                const std::wstring& name, const std::wstring& data, int* id) {
    Entry e;
    e.kind = Change::Value;
    e.where = utf8(subkey);
    e.name = utf8(name);
    LSTATUS status = ERROR_SUCCESS;
    const auto now = readValue(subkey, name, status);
    if (!now && status != ERROR_FILE_NOT_FOUND)
        return fail("HKCU\\" + e.where + " could not be read", status);
    e.existed = now.has_value();
    if (now) e.saved = formatValues({*now});
    e.parent = utf8(deepestExisting(subkey, keyExists));
    if (!journal.record(e))
        return fail("the journal " + utf8(journal.path()) + " could not be written",
                    GetLastError());
    if (id) *id = e.id;
    const Key key(subkey, KEY_WRITE, true);
    if (key.h == nullptr) return fail("HKCU\\" + e.where + " could not be made", key.status);
    status =
        RegSetValueExW(key.h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return fail("HKCU\\" + e.where + " could not be written", status);
    return std::nullopt;
}

std::optional<Failure> replaceFile(Journal& journal, const std::wstring& target,
                                   const std::wstring& source, const std::wstring& saveAs,
                                   int* id) {
    Entry e;
    e.kind = Change::File;
    e.where = utf8(target);
    e.existed = exists(target);
    if (e.existed) {
        if (!CopyFileW(target.c_str(), saveAs.c_str(), FALSE))
            return fail(e.where + " could not be saved", GetLastError());
        e.saved = utf8(saveAs);
    }
    if (!journal.record(e))
        return fail("the journal " + utf8(journal.path()) + " could not be written",
                    GetLastError());
    if (id) *id = e.id;
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
        return fail(e.where + " could not be replaced", GetLastError());
    return std::nullopt;
}

std::optional<Failure> saveUserTask(Journal& journal, const std::wstring& name,
                                    const TaskQuery& query, const std::wstring& saveAs) {
    Entry e;
    e.kind = Change::Task;
    e.where = utf8(name);
    e.existed = query.kind == TaskQuery::Saved;
    if (e.existed) {
        if (!writeWholeFile(saveAs, query.document))
            return fail(utf8(saveAs) + " could not be written", GetLastError());
        e.saved = utf8(saveAs);
    }
    if (!journal.record(e))
        return fail("the journal " + utf8(journal.path()) + " could not be written",
                    GetLastError());
    return std::nullopt;
}

std::optional<Failure> lendFolder(Journal& journal, const std::wstring& folder, bool& recorded) {
    recorded = false;
    if (exists(folder)) return std::nullopt;
    if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
        return fail(utf8(folder) + " could not be looked at", GetLastError());
    Entry e;
    e.kind = Change::Folder;
    e.where = utf8(folder);
    e.parent = utf8(deepestExisting(folder, exists));
    if (!journal.record(e))
        return fail("the journal " + utf8(journal.path()) + " could not be written",
                    GetLastError());
    recorded = true;
    return std::nullopt;
}

bool putBack(Journal& journal, const std::function<void(const std::string&)>& say,
             const std::function<bool(const Entry&)>& which) {
    bool all = true;
    const std::wstring scratch = journal.path() + L".tool.txt";
    for (const Entry& e : pendingEntries(journal.entries())) {
        if (which && !which(e)) continue;
        std::optional<Failure> failed;
        switch (e.kind) {
        case Change::Key:
            failed = putBackKey(e);
            break;
        case Change::Value:
            failed = putBackValue(e);
            break;
        case Change::File:
            failed = putBackFile(e);
            break;
        case Change::Task:
            failed = putBackTask(e, scratch);
            break;
        case Change::Folder:
            failed = putBackFolder(e);
            break;
        }
        if (!failed && !journal.markDone(e.id))
            failed = fail("the journal could not be written", GetLastError());
        if (failed) {
            all = false;
            const std::string words = failed->toolCode ? "" : systemWords(failed->code);
            say("Could not put back " + describe(e) + ": " + failed->what +
                (failed->toolCode ? " (exit code " : " (error ") + std::to_string(failed->code) +
                (words.empty() ? "" : ": " + words) + "); it stays in the journal " +
                utf8(journal.path()));
        } else if (e.existed) {
            say("Put back: " + describe(e));
        } else {
            say("Deleted: " + describe(e) + ", which did not exist before the run");
        }
    }
    return all;
}

} // namespace kelvora::kit
