#include "core/task_xml.hpp"

#include "core/messages.hpp"
#include "core/patterns.hpp"
#include "core/utf8.hpp"

#include <chrono>

namespace kelvora {

namespace {

constexpr std::string_view taskNamespace = "http://schemas.microsoft.com/windows/2004/02/mit/task";

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendDigits(std::string& out, unsigned value, int width) {
    std::string digits(static_cast<std::size_t>(width), '0');
    for (auto it = digits.rbegin(); it != digits.rend() && value > 0; ++it, value /= 10)
        *it = static_cast<char>('0' + value % 10);
    out += digits;
}

// The moment `time` (HH:mm:ss, already validated) on 1 January 2026 in Vietnam, which
// keeps UTC+07:00 all year, written in UTC. Task Scheduler repeats a calendar trigger
// every day at the boundary's time, and a boundary in UTC means the same instant whatever
// zone the computer is set to; the date only anchors the daily repetition.
std::string startBoundary(std::string_view time) {
    using namespace std::chrono;
    const auto number = [&](std::size_t at) {
        return (time[at] - '0') * 10 + (time[at + 1] - '0');
    };
    constexpr seconds vietnamOffset{25200};
    const sys_seconds local = sys_days{year{2026} / January / 1} + hours{number(0)} +
                              minutes{number(3)} + seconds{number(6)};
    const sys_seconds utc = local - vietnamOffset;
    const sys_days day = floor<days>(utc);
    const year_month_day date{day};
    const hh_mm_ss clock{utc - day};

    std::string out;
    appendDigits(out, static_cast<unsigned>(static_cast<int>(date.year())), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(date.month()), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(date.day()), 2);
    out += 'T';
    appendDigits(out, static_cast<unsigned>(clock.hours().count()), 2);
    out += ':';
    appendDigits(out, static_cast<unsigned>(clock.minutes().count()), 2);
    out += ':';
    appendDigits(out, static_cast<unsigned>(clock.seconds().count()), 2);
    out += 'Z';
    return out;
}

std::string calendarTrigger(std::string_view time) {
    return "<CalendarTrigger><Enabled>true</Enabled><StartBoundary>" + startBoundary(time) +
           "</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>"
           "</CalendarTrigger>";
}

} // namespace

Result<std::string> taskName(std::string_view sid) {
    if (!patterns::sid(sid)) return fail(std::string(messages::userInvalid));
    return "Kelvora-AutoSync-" + std::string(sid);
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = utf8::decode(text, pos);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&#34;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\t':
            out += "&#x9;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            utf8::append(out, isXmlChar(c) ? c : utf8::replacement);
        }
    }
    return out;
}

Result<std::string> taskXML(std::string_view exePath, std::string_view sid, const Config& config) {
    if (const auto times = validateTimes(config.Times); !times)
        return std::unexpected(times.error());
    // The caller got the SID from the same look-up that userTask makes, so a SID of the
    // wrong form means the look-up gave nothing usable.
    if (!patterns::sid(sid)) return fail(std::string(messages::userUnknown));

    std::string triggers;
    for (const std::string& time : config.Times) triggers += calendarTrigger(time);
    const std::string user = escaped(sid);
    const std::string q = "\"";

    std::string doc;
    doc += "<?xml version=" + q + "1.0" + q + " encoding=" + q + "UTF-8" + q + "?>\n";
    doc +=
        "<Task version=" + q + "1.3" + q + " xmlns=" + q + std::string(taskNamespace) + q + ">\n";
    doc += "<RegistrationInfo><Description>" + std::string(messages::taskDescription) +
           "</Description></RegistrationInfo>\n";
    doc += "<Triggers>" + triggers + "<LogonTrigger><Enabled>true</Enabled><UserId>" + user +
           "</UserId><Delay>PT1M</Delay></LogonTrigger></Triggers>\n";
    doc += "<Principals><Principal id=" + q + "CurrentUser" + q + "><UserId>" + user +
           "</UserId><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel>"
           "</Principal></Principals>\n";
    doc += "<Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"
           "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"
           "<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"
           "<StartWhenAvailable>true</StartWhenAvailable>"
           "<RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>"
           "<ExecutionTimeLimit>PT2M</ExecutionTimeLimit><Enabled>true</Enabled></Settings>\n";
    doc += "<Actions Context=" + q + "CurrentUser" + q + "><Exec><Command>" + escaped(exePath) +
           "</Command><Arguments>--run</Arguments></Exec></Actions></Task>";
    return doc;
}

std::string taskFileBytes(std::string_view document) {
    std::string text(document);
    constexpr std::string_view utf8Declaration = "encoding=\"UTF-8\"";
    if (const std::size_t at = text.find(utf8Declaration); at != std::string::npos)
        text.replace(at, utf8Declaration.size(), "encoding=\"UTF-16\"");

    const std::u16string units = utf8::toUtf16(text);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * units.size());
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

} // namespace kelvora
