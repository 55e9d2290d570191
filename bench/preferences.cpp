#include "preferences.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace kelvora::bench {

namespace {

// Deterministic, so every run reads the same bytes.
class Random {
public:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15u;
};

constexpr std::array<std::string_view, 12> words{
    "đơn hàng", "giỏ hàng",    "khuyến mãi", "giao hàng", "tiện ích", "đồng bộ",
    "theo dõi", "mã giảm giá", "thanh toán", "người bán", "đánh giá", "ưu đãi"};
constexpr std::array<std::string_view, 8> sites{
    "shopee.vn",      "tiki.vn",           "lazada.vn",       "sendo.vn",
    "fptshop.com.vn", "thegioididong.com", "dienmayxanh.com", "bachhoaxanh.com"};
constexpr std::array<std::string_view, 10> apis{
    "storage", "tabs",       "alarms",       "scripting", "notifications",
    "cookies", "webRequest", "contextMenus", "downloads", "nativeMessaging"};

std::string extensionId(Random& random) {
    std::string id;
    for (int i = 0; i < 32; ++i) id += static_cast<char>('a' + random.below(16));
    return id;
}

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::string timestamp(Random& random) {
    return number(13340000000000000u + random.below(1u << 30));
}

// A JSON string value of words, raw UTF-8, with the escapes Chrome writes.
std::string sentence(Random& random, std::size_t count) {
    std::string text = "\"";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += random.pick(words);
    }
    text += random.below(4) == 0 ? " \\u003Cb\\u003Emới\\u003C/b\\u003E\"" : ".\"";
    return text;
}

std::string hosts(Random& random, std::size_t count) {
    std::string list = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) list += ',';
        list += "\"https://*." + std::string(random.pick(sites)) + "/*\"";
    }
    return list + "]";
}

std::string permissions(Random& random) {
    std::string list = "[";
    const std::size_t count = 3 + random.below(6);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) list += ',';
        list += "\"" + std::string(random.pick(apis)) + "\"";
    }
    return list + "]";
}

std::string permissionSet(Random& random) {
    return "{\"api\":" + permissions(random) + ",\"explicit_host\":" + hosts(random, 4) +
           ",\"manifest_permissions\":[],\"scriptable_host\":" + hosts(random, 3) + "}";
}

std::string base64Key(Random& random) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string key = "\"MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA";
    for (int i = 0; i < 348; ++i) key += alphabet[random.below(alphabet.size())];
    return key + "IDAQAB\"";
}

std::string extensionEntry(Random& random, const std::string& id, std::string_view name) {
    const std::string version = number(1 + random.below(9)) + "." + number(random.below(40)) + "." +
                                number(random.below(300));
    std::string e = "{\"active_permissions\":" + permissionSet(random);
    e += ",\"commands\":{},\"content_settings\":[],\"creation_flags\":9,\"first_install_time\":\"" +
         timestamp(random) +
         "\",\"from_webstore\":true,\"granted_permissions\":" + permissionSet(random) +
         ",\"install_time\":\"" + timestamp(random) +
         "\",\"location\":1,\"manifest\":{\"action\":{\"default_icon\":{\"16\":\"icons/16.png\","
         "\"32\":\"icons/32.png\"},\"default_popup\":\"popup.html\",\"default_title\":" +
         sentence(random, 3) +
         "},\"background\":{\"service_worker\":\"background.js\"},"
         "\"content_scripts\":[{\"all_frames\":false,\"js\":[\"vendor.js\",\"content.js\"],"
         "\"matches\":" +
         hosts(random, 5) + ",\"run_at\":\"document_idle\"}],\"description\":" +
         sentence(random, 8 + random.below(12)) + ",\"host_permissions\":" + hosts(random, 6) +
         ",\"icons\":{\"128\":\"icons/128.png\",\"16\":\"icons/16.png\",\"48\":\"icons/48.png\"},"
         "\"key\":" +
         base64Key(random) + ",\"manifest_version\":3,\"name\":\"" + std::string(name) +
         "\",\"permissions\":" + permissions(random) +
         ",\"update_url\":\"https://clients2.google.com/service/update2/crx\",\"version\":\"" +
         version +
         "\",\"web_accessible_resources\":[{\"matches\":[\"\\u003Call_urls>\"],"
         "\"resources\":[\"inject.js\",\"styles.css\"]}]},\"path\":\"" +
         id + "\\\\" + version +
         "_0\",\"preferences\":{},\"regular_only_preferences\":{},\"serviceworkerevents\":"
         "[\"alarms.onAlarm\",\"runtime.onInstalled\"],\"state\":1,\"was_installed_by_default\":"
         "false,\"was_installed_by_oem\":false,\"withholding_permissions\":false}";
    return e;
}

std::string siteEngagement(Random& random) {
    return "{\"last_modified\":\"" + timestamp(random) +
           "\",\"setting\":{\"lastEngagementTime\":1.3345678901234567e+16,"
           "\"lastShortcutLaunchTime\":0.0,\"pointsAddedToday\":" +
           number(random.below(15)) + ".5,\"rawScore\":" + number(random.below(100)) + "." +
           number(random.below(1000)) + "}}";
}

} // namespace

std::string syntheticPreferences(std::size_t bytes, std::size_t extensions) {
    Random random;
    std::string doc = "{\"account_info\":[],\"autofill\":{\"last_version_deduped\":120},"
                      "\"browser\":{\"has_seen_welcome_page\":true,\"window_placement\":"
                      "{\"bottom\":1040,\"left\":8,\"maximized\":true,\"right\":1912,\"top\":8,"
                      "\"work_area_bottom\":1040,\"work_area_left\":0,\"work_area_right\":1920,"
                      "\"work_area_top\":0}},\"extensions\":{\"alerts\":{\"initialized\":true},"
                      "\"chrome_url_overrides\":{},\"last_chrome_version\":\"120.0.6099.110\","
                      "\"settings\":{";
    for (std::size_t i = 0; i < extensions; ++i) {
        if (i > 0) doc += ',';
        const std::string id = extensionId(random);
        const std::string name =
            i == extensions / 2 ? "Kelvora – Đồng bộ đơn hàng"
                                : "Trợ lý " + std::string(random.pick(words)) + " " + number(i);
        doc += "\"" + id + "\":" + extensionEntry(random, id, name);
    }
    doc += "}},\"intl\":{\"selected_languages\":\"vi,en-US,en\"},\"profile\":{\"avatar_index\":26,"
           "\"content_settings\":{\"exceptions\":{\"site_engagement\":{";
    // Site settings fill the rest, as they do in a profile that has been used for years.
    constexpr std::string_view tail =
        "}}},\"exit_type\":\"Normal\",\"name\":\"Người dùng 1\"},\"sessions\":{\"event_log\":"
        "[{\"crashed\":false,\"time\":\"13345678901234567\",\"type\":0}],"
        "\"session_data_status\":3},\"spellcheck\":{\"dictionaries\":[\"vi\",\"en-US\"]}}";
    for (std::size_t i = 0; doc.size() + tail.size() < bytes; ++i) {
        if (i > 0) doc += ',';
        doc += "\"https://shop" + number(i) + "." + std::string(random.pick(sites)) +
               ":443,*\":" + siteEngagement(random);
    }
    doc += tail;
    return doc;
}

} // namespace kelvora::bench
