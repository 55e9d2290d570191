#include "journal.hpp"

#include <algorithm>
#include <charconv>

namespace kelvora::kit {

namespace {

constexpr std::string_view kinds[] = {"key", "value", "file", "task", "folder"};

std::string escape(std::string_view field) {
    std::string out;
    for (const char c : field) {
        if (c == '%')
            out += "%25";
        else if (c == '\t')
            out += "%09";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return std::nullopt;
        const int high = hexDigit(field[i + 1]), low = hexDigit(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::vector<std::string_view> split(std::string_view line, char by) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t end = line.find(by, at);
        out.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return out;
        at = end + 1;
    }
}

std::optional<int> number(std::string_view text) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n <= 0) return std::nullopt;
    return n;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::optional<Entry> parseEntry(const std::vector<std::string_view>& f) {
    if (f.size() != 8) return std::nullopt;
    Entry e;
    const auto id = number(f[1]);
    const auto kind = std::ranges::find(kinds, f[2]);
    if (!id || kind == std::end(kinds) || (f[5] != "absent" && f[5] != "present"))
        return std::nullopt;
    e.id = *id;
    e.kind = static_cast<Change>(kind - std::begin(kinds));
    e.existed = f[5] == "present";
    auto where = unescape(f[3]), name = unescape(f[4]), saved = unescape(f[6]),
         parent = unescape(f[7]);
    if (!where || !name || !saved || !parent) return std::nullopt;
    e.where = *where;
    e.name = *name;
    e.saved = *saved;
    e.parent = *parent;
    return e;
}

} // namespace

std::string_view changeName(Change kind) {
    return kinds[static_cast<int>(kind)];
}

std::string formatEntry(const Entry& e) {
    return "entry\t" + std::to_string(e.id) + "\t" + std::string(changeName(e.kind)) + "\t" +
           escape(e.where) + "\t" + escape(e.name) + "\t" + (e.existed ? "present" : "absent") +
           "\t" + escape(e.saved) + "\t" + escape(e.parent) + "\r\n";
}

std::string formatDone(int id) {
    return "done\t" + std::to_string(id) + "\r\n";
}

std::optional<std::vector<Entry>> parseJournal(std::string_view text) {
    std::vector<Entry> entries;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break; // cut short: the change never happened
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto f = split(line, '\t');
        if (f[0] == "entry") {
            auto e = parseEntry(f);
            if (!e) return std::nullopt;
            entries.push_back(std::move(*e));
        } else if (f[0] == "done" && f.size() == 2) {
            const auto id = number(f[1]);
            const auto of =
                std::ranges::find_if(entries, [&](const Entry& e) { return id && e.id == *id; });
            if (of == entries.end()) return std::nullopt;
            of->done = true;
        } else {
            return std::nullopt;
        }
    }
    return entries;
}

std::vector<Entry> pendingEntries(const std::vector<Entry>& entries) {
    std::vector<Entry> out;
    for (const Entry& e : entries)
        if (!e.done) out.push_back(e);
    std::ranges::sort(out, [](const Entry& a, const Entry& b) { return a.id > b.id; });
    return out;
}

std::string describe(const Entry& e) {
    switch (e.kind) {
    case Change::Key:
        return "the registry key HKCU\\" + e.where;
    case Change::Value:
        return "the value " + e.name + " of HKCU\\" + e.where;
    case Change::File:
        return "the file " + e.where;
    case Change::Task:
        return "your task " + e.where;
    case Change::Folder:
        return "the folder " + e.where;
    }
    return {};
}

std::string formatValues(const std::vector<RegistryValue>& values) {
    std::string out;
    for (const RegistryValue& v : values) {
        if (!out.empty()) out += ';';
        out += hex(v.name) + ',' + std::to_string(v.type) + ',' + hex(v.data);
    }
    return out;
}

std::optional<std::vector<RegistryValue>> parseValues(std::string_view text) {
    std::vector<RegistryValue> out;
    if (text.empty()) return out;
    for (const std::string_view item : split(text, ';')) {
        const auto f = split(item, ',');
        if (f.size() != 3) return std::nullopt;
        auto name = unhex(f[0]), data = unhex(f[2]);
        unsigned long type = 0;
        const auto [end, error] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), type);
        if (!name || !data || error != std::errc() || end != f[1].data() + f[1].size())
            return std::nullopt;
        out.push_back({std::move(*name), type, std::move(*data)});
    }
    return out;
}

} // namespace kelvora::kit
