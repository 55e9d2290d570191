#include "platform/ui.hpp"

#include "platform/system_library.hpp"
#include "platform/win32.hpp"

#include <optional>

namespace kelvora::platform::ui {

static_assert(wmDestroy == WM_DESTROY && wmSetFont == WM_SETFONT && wmCommand == WM_COMMAND);
static_assert(cbAddString == CB_ADDSTRING && cbGetCurSel == CB_GETCURSEL &&
              cbSetCurSel == CB_SETCURSEL);
static_assert(defaultGuiFont == DEFAULT_GUI_FONT && showNormal == SW_SHOWNORMAL);
static_assert(childVisible == (WS_CHILD | WS_VISIBLE) && label == SS_LEFT);
static_assert(dropDownList == (WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST));
static_assert(textBox == (WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL));
static_assert(defaultButton == (WS_TABSTOP | BS_DEFPUSHBUTTON) &&
              button == (WS_TABSTOP | BS_PUSHBUTTON));

namespace {

// The functions, bound the first time the window is built.
struct Functions {
    decltype(&RegisterClassExW) registerClassEx;
    decltype(&CreateWindowExW) createWindowEx;
    decltype(&AdjustWindowRectEx) adjustWindowRectEx;
    decltype(&ShowWindow) showWindow;
    decltype(&UpdateWindow) updateWindow;
    decltype(&GetMessageW) getMessage;
    decltype(&TranslateMessage) translateMessage;
    decltype(&DispatchMessageW) dispatchMessage;
    decltype(&DefWindowProcW) defWindowProc;
    decltype(&PostQuitMessage) postQuitMessage;
    decltype(&SendMessageW) sendMessage;
    decltype(&SetWindowTextW) setWindowText;
    decltype(&GetWindowTextW) getWindowText;
    decltype(&GetStockObject) getStockObject;
};

Functions functions{};
bool loaded = false;
Procedure handler = nullptr;

LRESULT CALLBACK forward(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handler(window, message, wParam, lParam);
}

constexpr DWORD mainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Zero-terminated UTF-16 for the Windows calls, or none for a text with a zero character.
std::optional<std::wstring> utf(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    return win32::wide(text);
}

const wchar_t* orNull(const std::optional<std::wstring>& text) {
    return text ? text->c_str() : nullptr;
}

} // namespace

bool load() {
    if (loaded) return true;
    const HMODULE user = win32::loadSystemLibrary(L"user32.dll");
    const HMODULE gdi = win32::loadSystemLibrary(L"gdi32.dll");
    if (!user || !gdi) return false;
    using win32::bind;
    Functions& f = functions;
    loaded = bind(user, "RegisterClassExW", f.registerClassEx) &&
             bind(user, "CreateWindowExW", f.createWindowEx) &&
             bind(user, "AdjustWindowRectEx", f.adjustWindowRectEx) &&
             bind(user, "ShowWindow", f.showWindow) && bind(user, "UpdateWindow", f.updateWindow) &&
             bind(user, "GetMessageW", f.getMessage) &&
             bind(user, "TranslateMessage", f.translateMessage) &&
             bind(user, "DispatchMessageW", f.dispatchMessage) &&
             bind(user, "DefWindowProcW", f.defWindowProc) &&
             bind(user, "PostQuitMessage", f.postQuitMessage) &&
             bind(user, "SendMessageW", f.sendMessage) &&
             bind(user, "SetWindowTextW", f.setWindowText) &&
             bind(user, "GetWindowTextW", f.getWindowText) &&
             bind(gdi, "GetStockObject", f.getStockObject);
    return loaded;
}

void registerClass(std::string_view className, Procedure procedure) {
    handler = procedure;
    const auto name = utf(className);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = forward;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    // A system colour plus one stands in for a brush here, as Windows defines the field.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = orNull(name);
    functions.registerClassEx(&windowClass);
}

Window createMainWindow(std::string_view className, std::string_view title, int clientWidth,
                        int clientHeight) {
    RECT frame{0, 0, clientWidth, clientHeight};
    functions.adjustWindowRectEx(&frame, mainStyle, FALSE, 0);
    return functions.createWindowEx(0, orNull(utf(className)), orNull(utf(title)), mainStyle,
                                    CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                    frame.bottom - frame.top, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
}

Window add(Window parent, std::string_view windowClass, std::string_view text, std::uint32_t style,
           int x, int y, int width, int height, int id) {
    // A child window's id travels in the menu handle's place.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const HMENU menu = reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id));
    const HWND control = functions.createWindowEx(
        0, orNull(utf(windowClass)), orNull(utf(text)), style | childVisible, x, y, width, height,
        static_cast<HWND>(parent), menu, nullptr, nullptr);
    functions.sendMessage(control, WM_SETFONT,
                          reinterpret_cast<WPARAM>(functions.getStockObject(DEFAULT_GUI_FONT)), 1);
    return control;
}

void addItem(Window list, std::string_view text) {
    const auto item = utf(text);
    functions.sendMessage(static_cast<HWND>(list), CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(orNull(item)));
}

std::intptr_t send(Window window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) {
    return functions.sendMessage(static_cast<HWND>(window), message, wParam, lParam);
}

void put(Window window, std::string_view text) {
    functions.setWindowText(static_cast<HWND>(window), orNull(utf(text)));
}

std::string read(Window window) {
    wchar_t buffer[512] = {};
    const int n = functions.getWindowText(static_cast<HWND>(window), buffer, 512);
    return win32::narrow(std::wstring_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
}

void show(Window window, int how) {
    functions.showWindow(static_cast<HWND>(window), how);
}

void update(Window window) {
    functions.updateWindow(static_cast<HWND>(window));
}

std::intptr_t defaultProcedure(Window window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam) {
    return functions.defWindowProc(static_cast<HWND>(window), message, wParam, lParam);
}

void postQuit(int exitCode) {
    functions.postQuitMessage(exitCode);
}

void runMessageLoop() {
    MSG message{};
    // GetMessageW gives -1 on an error and 0 for the quit message; both end the loop.
    while (static_cast<int>(functions.getMessage(&message, nullptr, 0, 0)) >= 1) {
        functions.translateMessage(&message);
        functions.dispatchMessage(&message);
    }
}

} // namespace kelvora::platform::ui
