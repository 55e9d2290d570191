#include "app/installer.hpp"

#include "app/discovery.hpp"
#include "app/host_policy.hpp"
#include "app/install.hpp"
#include "app/leftovers.hpp"
#include "core/messages.hpp"
#include "core/version.hpp"
#include "platform/ui.hpp"

#include <optional>

namespace kelvora {

namespace ui = platform::ui;

namespace {

// Control ids, as the window procedure sees them in WM_COMMAND.
constexpr int listId = 100, idBoxId = 101, installId = 102, removeId = 103, statusId = 104;

constexpr std::string_view className = "KelvoraInstaller";

// The window's layout, in the manner of a dialog template: the controls in the order they
// are created, with positions and sizes in pixels of the client area.
struct Control {
    std::string_view windowClass;
    std::string_view text;
    std::uint32_t style;
    int x, y, width, height;
    int id;
};

constexpr Control layout[] = {
    {"STATIC", "Tự đồng bộ khi đã đóng Chrome / Edge", ui::label, 24, 20, 675, 28, 0},
    {"STATIC",
     "Chọn đúng trình duyệt và hồ sơ đang cài Kelvora. Bộ chạy dùng tài khoản Windows hiện tại.",
     ui::label, 24, 57, 675, 42, 0},
    {"COMBOBOX", "", ui::dropDownList, 24, 103, 675, 180, listId},
    {"STATIC", "ID tiện ích (có trong trang quản lý tiện ích nếu chưa tự nhận diện được)",
     ui::label, 24, 145, 675, 24, 0},
    {"EDIT", "", ui::textBox, 24, 176, 675, 29, idBoxId},
    {"BUTTON", "Cài kết nối Windows", ui::defaultButton, 24, 227, 255, 38, installId},
    {"BUTTON", "Gỡ lịch và kết nối", ui::button, 296, 227, 220, 38, removeId},
    // The status line: a hint until an action replaces it with its outcome.
    {"STATIC",
     "Sau khi cài, bật chế độ Windows trong tiện ích để chọn lịch. Không cần quyền quản trị "
     "hay mật khẩu Windows.",
     ui::label, 24, 288, 675, 68, statusId},
    {"STATIC",
     "Máy cần đang đăng nhập Windows, có mạng và đang thức. Trình duyệt được mở thu nhỏ để "
     "quét.",
     ui::label, 24, 366, 675, 40, 0},
};

// The client area holds the whole layout: the widest control ends at 699 and the lowest at
// 406, with the same margin beyond.
constexpr int clientWidth = 723, clientHeight = 420;

// What the window procedure needs, for the life of the window (one window per process).
struct Installer {
    ui::Window window = nullptr;
    ui::Window list = nullptr;
    ui::Window idBox = nullptr;
    ui::Window status = nullptr;
    std::vector<Installation> candidates;
};
Installer installer;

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
        ui::put(installer.status, messages::noProfile);
        return {Config{}, false};
    }
    Config config = installer.candidates[*index].Config;
    // Exactly what the box holds: no trimming, no change of case.
    config.ExtensionID = ui::read(installer.idBox);
    if (auto valid = validate(config); !valid) {
        ui::put(installer.status, valid.error().text);
        return {config, false};
    }
    return {config, true};
}

void onList() {
    if (const auto index = selection())
        ui::put(installer.idBox, installer.candidates[*index].Config.ExtensionID);
}

// The policies are read only once the install has succeeded: a failed install has nothing
// to warn about, and the window's first paint pays nothing for them.
void onInstall() {
    const auto [config, ready] = selectedConfig();
    if (!ready) return;
    const Status installed = install(config);
    if (!installed) {
        ui::put(installer.status, installed.error().text);
        return;
    }
    const std::string warning = ignoredHostWarning();
    ui::put(installer.status, warning.empty() ? std::string(messages::installed)
                                              : std::string(messages::installed) + " " + warning);
}

void onRemove() {
    const Status removed = uninstall();
    ui::put(installer.status, removed ? std::string(messages::removed) : removed.error().text);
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

// The list holds the profiles found, in their order, and the first is selected (with an
// empty list that selects nothing).
void fillList() {
    installer.candidates = discover();
    for (const Installation& candidate : installer.candidates)
        ui::addItem(installer.list, candidate.Label);
    ui::send(installer.list, ui::cbSetCurSel, 0, 0);
}

// The first profile's id, empty for a profile without the extension.
void fillIdBox() {
    if (!installer.candidates.empty())
        ui::put(installer.idBox, installer.candidates.front().Config.ExtensionID);
}

void addControls() {
    for (const Control& c : layout) {
        const ui::Window control = ui::add(installer.window, c.windowClass, c.text, c.style, c.x,
                                           c.y, c.width, c.height, c.id);
        switch (c.id) {
        case listId:
            installer.list = control;
            fillList();
            break;
        case idBoxId:
            installer.idBox = control;
            fillIdBox();
            break;
        case statusId:
            installer.status = control;
            break;
        default:
            break;
        }
    }
}

// What the start's put-back did, on the status line in place of the hint; nothing when
// there was nothing to put back.
void reportPutBack(const Result<bool>& putBack) {
    if (!putBack)
        ui::put(installer.status, putBack.error().text);
    else if (*putBack)
        ui::put(installer.status, messages::programPutBack);
}

} // namespace

void showInstaller() {
    // Before anything else, whoever started it: an install ended between its two renames
    // left no program where the registration and the task look for one.
    const Result<bool> putBack = putProgramBack();
    // Everything below runs on this thread: the window, its controls and the loop.
    if (!ui::load()) return;
    ui::registerClass(className, windowProc);
    const std::string title = "Kelvora · Bộ chạy Windows " + std::string(version);
    installer.window = ui::createMainWindow(className, title, clientWidth, clientHeight);
    if (!installer.window) return;
    addControls();
    reportPutBack(putBack);
    ui::show(installer.window, ui::showNormal);
    ui::update(installer.window);
    ui::runMessageLoop();
}

} // namespace kelvora
