#include "task_meaning.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace kelvora::test {

namespace {

enum class Kind { Text, Instant, Duration, Boolean, User, Path };

Kind kindOf(const std::string& name) {
    static const std::map<std::string, Kind> kinds = {
        {"StartBoundary", Kind::Instant},
        {"EndBoundary", Kind::Instant},
        {"Delay", Kind::Duration},
        {"ExecutionTimeLimit", Kind::Duration},
        {"Duration", Kind::Duration},
        {"WaitTimeout", Kind::Duration},
        {"Interval", Kind::Duration},
        {"RandomDelay", Kind::Duration},
        {"DeleteExpiredTaskAfter", Kind::Duration},
        {"UserId", Kind::User},
        {"Command", Kind::Path},
        {"WorkingDirectory", Kind::Path},
    };
    static const std::set<std::string> booleans = {"Enabled",
                                                   "DisallowStartIfOnBatteries",
                                                   "StopIfGoingOnBatteries",
                                                   "StartWhenAvailable",
                                                   "RunOnlyIfNetworkAvailable",
                                                   "AllowStartOnDemand",
                                                   "AllowHardTerminate",
                                                   "WakeToRun",
                                                   "Hidden",
                                                   "RunOnlyIfIdle",
                                                   "UseUnifiedSchedulingEngine",
                                                   "DisallowStartOnRemoteAppSession",
                                                   "StopOnIdleEnd",
                                                   "RestartOnIdle",
                                                   "StopAtDurationEnd"};
    if (const auto it = kinds.find(name); it != kinds.end()) return it->second;
    return booleans.contains(name) ? Kind::Boolean : Kind::Text;
}

// What an element left out means: the defaults of Task Scheduler's schema (version 1.3)
// for the elements that the agent writes or that Task Scheduler may add.
std::optional<std::string> schemaDefault(const std::string& name) {
    static const std::map<std::string, std::string> defaults = {
        {"Enabled", "true"},
        {"DaysInterval", "1"},
        {"Delay", "PT0M"},
        {"RunLevel", "LeastPrivilege"},
        {"MultipleInstancesPolicy", "IgnoreNew"},
        {"DisallowStartIfOnBatteries", "true"},
        {"StopIfGoingOnBatteries", "true"},
        {"StartWhenAvailable", "false"},
        {"RunOnlyIfNetworkAvailable", "false"},
        {"ExecutionTimeLimit", "PT72H"},
        {"AllowStartOnDemand", "true"},
        {"AllowHardTerminate", "true"},
        {"WakeToRun", "false"},
        {"Hidden", "false"},
        {"Priority", "7"},
        {"RunOnlyIfIdle", "false"},
        {"UseUnifiedSchedulingEngine", "false"},
        {"DisallowStartOnRemoteAppSession", "false"},
        {"StopOnIdleEnd", "true"},
        {"RestartOnIdle", "false"},
        {"Duration", "PT10M"},
        {"WaitTimeout", "PT1H"},
        {"StopAtDurationEnd", "false"},
    };
    if (const auto it = defaults.find(name); it != defaults.end()) return it->second;
    return std::nullopt;
}

// Descriptive fields that Task Scheduler fills in itself; whatever their value, when and
// how the task runs stays the same.
bool descriptive(const std::string& name) {
    static const std::set<std::string> names = {"URI",     "Date",          "Author",
                                                "Source",  "Documentation", "SecurityDescriptor",
                                                "Version", "Description"};
    return names.contains(name);
}

std::optional<bool> boolean(const std::string& text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// A text read back through a code page that lacks some of its letters: each one of them
// is a question mark there, and nothing else differs.
bool sameButForTheCodePage(const std::string& written, const std::string& read) {
    std::size_t i = 0, j = 0;
    while (i < written.size() && j < read.size()) {
        if (static_cast<unsigned char>(written[i]) < 0x80) {
            if (written[i++] != read[j++]) return false;
            continue;
        }
        // One UTF-8 character of the written text: a question mark, or the same bytes.
        std::size_t end = i + 1;
        while (end < written.size() && (static_cast<unsigned char>(written[end]) & 0xC0) == 0x80)
            ++end;
        if (read[j] == '?') {
            ++j;
        } else if (read.compare(j, end - i, written, i, end - i) == 0) {
            j += end - i;
        } else {
            return false;
        }
        i = end;
    }
    return i == written.size() && j == read.size();
}

class Comparer {
public:
    explicit Comparer(const SameUser& sameUser) : sameUser_(sameUser) {}
    Comparison result;

    void element(const Element& written, const Element& registered, const std::string& path) {
        attributes(written, registered, path);
        if (written.children.empty()) {
            value(written.name, written.text, registered.text, path);
            if (!registered.children.empty())
                for (const Element& extra : registered.children) added(extra, path);
            return;
        }
        std::vector<std::string> order;
        std::map<std::string, std::vector<const Element*>> ours, theirs;
        for (const Element& c : written.children) {
            if (!ours.contains(c.name)) order.push_back(c.name);
            ours[c.name].push_back(&c);
        }
        for (const Element& c : registered.children) theirs[c.name].push_back(&c);
        for (const std::string& name : order) {
            auto& mine = ours[name];
            auto& stored = theirs[name];
            if (stored.empty() && mine.size() == 1 && mine[0]->children.empty()) {
                leftOut(*mine[0], path + "/" + name);
                continue;
            }
            if (stored.size() != mine.size()) {
                result.differences.push_back(path + "/" + name + ": " +
                                             std::to_string(mine.size()) + " written, " +
                                             std::to_string(stored.size()) + " registered");
                continue;
            }
            if (name == "CalendarTrigger") {
                byBoundary(mine);
                byBoundary(stored);
            }
            for (std::size_t i = 0; i < mine.size(); ++i)
                element(*mine[i], *stored[i],
                        path + "/" + name + (mine.size() > 1 ? "[" + std::to_string(i) + "]" : ""));
        }
        for (const auto& [name, stored] : theirs)
            if (!ours.contains(name))
                for (const Element* extra : stored) added(*extra, path);
    }

private:
    void attributes(const Element& written, const Element& registered, const std::string& path) {
        for (const auto& [name, text] : written.attributes) {
            if (name == "xmlns") continue;
            const auto it = registered.attributes.find(name);
            const std::string where = path + " @" + name;
            if (it != registered.attributes.end() && it->second == text) continue;
            const std::string stored = it == registered.attributes.end() ? "none" : it->second;
            // The schema version a document declares; what the elements say is compared.
            (name == "version" ? result.notes : result.differences)
                .push_back(where + ": \"" + text + "\" written, " + stored + " registered");
        }
        for (const auto& [name, text] : registered.attributes)
            if (name != "xmlns" && !written.attributes.contains(name))
                result.notes.push_back(path + " @" + name + "=\"" + text + "\" added");
    }

    bool same(const std::string& name, const std::string& a, const std::string& b) {
        switch (kindOf(name)) {
        case Kind::Instant: {
            const auto x = instant(a), y = instant(b);
            return x && y && *x == *y;
        }
        case Kind::Duration: {
            const auto x = durationSeconds(a), y = durationSeconds(b);
            return x && y && *x == *y;
        }
        case Kind::Boolean: {
            const auto x = boolean(a), y = boolean(b);
            return x && y && *x == *y;
        }
        case Kind::User:
            return a == b || sameUser_(a, b);
        case Kind::Path:
            return sameIgnoringAsciiCase(a, b);
        case Kind::Text:
            return a == b;
        }
        return false;
    }

    void value(const std::string& name, const std::string& written, const std::string& registered,
               const std::string& path) {
        if (written == registered) return;
        const std::string shown = path + ": \"" + written + "\" written, \"" + registered + "\"";
        if (same(name, written, registered))
            result.notes.push_back(shown + " registered, the same");
        else if (name == "Description" && sameButForTheCodePage(written, registered))
            result.notes.push_back(shown + " read back through a code page without its letters");
        else
            result.differences.push_back(shown + " registered");
    }

    void leftOut(const Element& written, const std::string& path) {
        const auto fallback = schemaDefault(written.name);
        if (descriptive(written.name))
            result.notes.push_back(path + ": \"" + written.text + "\" left out");
        else if (fallback && same(written.name, written.text, *fallback))
            result.notes.push_back(path + ": left out, its default \"" + *fallback + "\"");
        else
            result.differences.push_back(path + ": \"" + written.text +
                                         "\" written, none registered");
    }

    void added(const Element& extra, const std::string& parent) {
        const std::string path = parent + "/" + extra.name;
        if (descriptive(extra.name)) {
            result.notes.push_back(path + ": \"" + extra.text + "\" added");
            return;
        }
        // A group of settings that all stay at their defaults changes nothing; any other
        // element with parts of its own (another trigger, another action) does.
        if (!extra.children.empty()) {
            if (extra.name != "IdleSettings") {
                result.differences.push_back(path + ": added");
                return;
            }
            for (const Element& child : extra.children) added(child, path);
            return;
        }
        const auto fallback = schemaDefault(extra.name);
        if (fallback && same(extra.name, extra.text, *fallback))
            result.notes.push_back(path + ": \"" + extra.text + "\" added, its default");
        else
            result.differences.push_back(path + ": \"" + extra.text + "\" added");
    }

    static void byBoundary(std::vector<const Element*>& triggers) {
        const auto boundary = [](const Element* trigger) {
            for (const Element& c : trigger->children)
                if (c.name == "StartBoundary") return instant(c.text).value_or(0);
            return 0LL;
        };
        std::ranges::stable_sort(triggers, {}, boundary);
    }

    const SameUser& sameUser_;
};

std::optional<long long> number(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    long long value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<long long> instant(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SS, a fraction of a second, then Z or +HH:MM / -HH:MM.
    const auto y = number(t, 0, 4), mo = number(t, 5, 2), d = number(t, 8, 2), h = number(t, 11, 2),
               mi = number(t, 14, 2), s = number(t, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || t.size() < 20 || t[4] != '-' || t[7] != '-' ||
        t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    std::size_t at = 19;
    if (t[at] == '.') {
        ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    }
    long long offset = 0;
    if (at < t.size() && t[at] == 'Z' && at + 1 == t.size()) {
        offset = 0;
    } else if (at < t.size() && (t[at] == '+' || t[at] == '-') && at + 6 == t.size() &&
               t[at + 3] == ':') {
        const auto oh = number(t, at + 1, 2), om = number(t, at + 4, 2);
        if (!oh || !om) return std::nullopt;
        offset = (t[at] == '+' ? 1 : -1) * (*oh * 3600 + *om * 60);
    } else {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{year(static_cast<int>(*y)), month(static_cast<unsigned>(*mo)),
                              day(static_cast<unsigned>(*d))};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    const long long days = sys_days(date).time_since_epoch().count();
    return days * 86400 + *h * 3600 + *mi * 60 + *s - offset;
}

std::optional<long long> durationSeconds(std::string_view t) {
    if (!t.starts_with("P") || t.size() < 2) return std::nullopt;
    long long total = 0;
    bool time = false, any = false;
    for (std::size_t at = 1; at < t.size();) {
        if (t[at] == 'T') {
            if (time) return std::nullopt;
            time = true;
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        if (at == start || at == t.size() || at - start > 9) return std::nullopt;
        const long long n = *number(t, start, at - start);
        const char unit = t[at++];
        if (!time && unit == 'D')
            total += n * 86400;
        else if (time && unit == 'H')
            total += n * 3600;
        else if (time && unit == 'M')
            total += n * 60;
        else if (time && unit == 'S')
            total += n;
        else
            return std::nullopt;
        any = true;
    }
    if (!any) return std::nullopt;
    return total;
}

Comparison compareTasks(const Element& written, const Element& registered,
                        const SameUser& sameUser) {
    Comparer comparer(sameUser);
    if (written.name != registered.name)
        comparer.result.differences.push_back("the root is " + registered.name + ", not " +
                                              written.name);
    else
        comparer.element(written, registered, written.name);
    return comparer.result;
}

} // namespace kelvora::test
