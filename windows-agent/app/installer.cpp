#include "app/installer.hpp"

#include "app/command.hpp"
#include "app/discovery.hpp"
#include "app/install.hpp"
#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/messages.hpp"
#include "core/native_host.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "platform/ui.hpp"

#include <optional>

namespace kelvora {

namespace ui = platform::ui;

namespace {

// Control ids, as the window procedure sees them in WM_COMMAND.
constexpr int listId = 100, idBoxId = 101, installId = 102, removeId = 103, statusId = 104;

constexpr wchar_t className[] = L"KelvoraInstaller";

// What the window procedure needs, for the life of the window (one window per process).
struct Installer {
    ui::Window window = nullptr;
    ui::Window list = nullptr;
    ui::Window idBox = nullptr;
    ui::Window status = nullptr;
    std::vector<Installation> candidates;
};
Installer installer;

// Zero-terminated UTF-16 for the Windows calls; none for a text holding a zero character,
// which Windows would cut short without saying so.
std::optional<std::wstring> utf(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::u16string units = utf8::toUtf16(text);
    return std::wstring(units.begin(), units.end());
}

const wchar_t* pointer(const std::optional<std::wstring>& text) {
    return text ? text->c_str() : nullptr;
}

ui::Window add(const wchar_t* windowClass, std::string_view text, std::uint32_t style, int x, int y,
               int width, int height, int id) {
    const auto label = utf(text);
    const ui::Window control =
        ui::createWindow(windowClass, pointer(label), style | ui::childVisible, x, y, width, height,
                         installer.window, id);
    ui::send(control, ui::wmSetFont,
             reinterpret_cast<std::uintptr_t>(ui::stockObject(ui::defaultGuiFont)), 1);
    return control;
}

void put(ui::Window window, std::string_view text) {
    ui::setText(window, pointer(utf(text)));
}

std::string read(ui::Window window) {
    wchar_t buffer[512] = {};
    const int n = ui::getText(window, buffer, 512);
    const std::wstring_view units(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return utf8::fromUtf16(std::u16string(units.begin(), units.end()));
}

// The selected candidate, if the list has one selected.
std::optional<std::size_t> selection() {
    const std::intptr_t index = ui::send(installer.list, ui::cbGetCurSel, 0, 0);
    if (index < 0 || static_cast<std::size_t>(index) >= installer.candidates.size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::pair<Config, bool> selectedConfig() {
    const auto index = selection();
    if (!index) {
        put(installer.status, messages::noProfile);
        return {Config{}, false};
    }
    Config config = installer.candidates[*index].Config;
    // Exactly what the box holds: no trimming, no change of case.
    config.ExtensionID = read(installer.idBox);
    if (auto valid = validate(config); !valid) {
        put(installer.status, valid.error().text);
        return {config, false};
    }
    return {config, true};
}

void onList() {
    if (const auto index = selection())
        put(installer.idBox, installer.candidates[*index].Config.ExtensionID);
}

void onInstall() {
    const auto [config, ready] = selectedConfig();
    if (!ready) return;
    const Status installed = install(config);
    put(installer.status, installed ? std::string(messages::installed) : installed.error().text);
}

void onRemove() {
    if (auto removed = removeTask(); !removed) {
        put(installer.status, removed.error().text);
        return;
    }
    // A key or a file that is not there is as good as removed.
    for (const std::string_view key : hostKeys)
        (void)command(systemExe("reg.exe"), {"delete", std::string(key), "/f"});
    (void)platform::removeFile(configPath());
    put(installer.status, messages::removed);
}

std::intptr_t windowProc(ui::Window window, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam) {
    if (message == ui::wmDestroy) {
        ui::postQuit(0);
        return 0;
    }
    if (message != ui::wmCommand) return ui::defaultProcedure(window, message, wParam, lParam);
    // The control's id is the low word; the high word (the notification) does not matter:
    // the list refreshes the id box on every notification it sends.
    switch (wParam & 0xFFFF) {
    case listId:
        onList();
        break;
    case installId:
        onInstall();
        break;
    case removeId:
        onRemove();
        break;
    default:
        break;
    }
    return 0;
}

void addControls() {
    add(L"STATIC", "Tự đồng bộ khi đã đóng Chrome / Edge", 0, 24, 20, 675, 28, 0);
    add(L"STATIC",
        "Chọn đúng trình duyệt và hồ sơ đang cài Kelvora. Bộ chạy dùng tài khoản Windows hiện tại.",
        0, 24, 57, 675, 42, 0);
    installer.list = add(L"COMBOBOX", "", 0x210003, 24, 103, 675, 180, listId);
    installer.candidates = discover();
    for (const Installation& candidate : installer.candidates) {
        const auto label = utf(candidate.Label);
        ui::send(installer.list, ui::cbAddString, 0,
                 reinterpret_cast<std::intptr_t>(pointer(label)));
    }
    ui::send(installer.list, ui::cbSetCurSel, 0, 0);
    add(L"STATIC", "ID tiện ích (có trong trang quản lý tiện ích nếu chưa tự nhận diện được)", 0,
        24, 145, 675, 24, 0);
    installer.idBox = add(L"EDIT", "", 0x810080, 24, 176, 675, 29, idBoxId);
    if (!installer.candidates.empty())
        put(installer.idBox, installer.candidates.front().Config.ExtensionID);
    add(L"BUTTON", "Cài kết nối Windows", 0x10001, 24, 227, 255, 38, installId);
    add(L"BUTTON", "Gỡ lịch và kết nối", 0x10000, 296, 227, 220, 38, removeId);
    installer.status = add(L"STATIC",
                           "Sau khi cài, bật chế độ Windows trong tiện ích để chọn lịch. Không cần "
                           "quyền quản trị hay mật khẩu Windows.",
                           0, 24, 288, 675, 68, statusId);
    add(L"STATIC",
        "Máy cần đang đăng nhập Windows, có mạng và đang thức. Trình duyệt được mở thu nhỏ để "
        "quét.",
        0, 24, 366, 675, 40, 0);
}

} // namespace

void showInstaller() {
    // Everything below runs on this thread: the window, its controls and the loop.
    if (!ui::load()) return;
    ui::registerClass(className, windowProc);
    const auto title = utf("Kelvora · Bộ chạy Windows " + std::string(messages::version));
    // The client area holds the whole layout: the widest control ends at 699 and the
    // lowest at 406, with the same margin beyond.
    installer.window = ui::createMainWindow(className, pointer(title), 723, 420);
    if (!installer.window) return;
    addControls();
    ui::show(installer.window, ui::showNormal);
    ui::update(installer.window);
    ui::runMessageLoop();
}

} // namespace kelvora
