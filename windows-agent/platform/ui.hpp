#pragma once
// The user-interface calls of the installer window. USER32 and GDI32 are loaded from the
// system folder only when the window is first built: host and wake runs, a process per
// message or per wake, never pay for them, and a DLL planted next to the program is never
// the one loaded.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora::platform::ui {

using Window = void*;
using Procedure = std::intptr_t (*)(Window, std::uint32_t, std::uintptr_t, std::intptr_t);

// Message numbers, styles and stock objects the installer uses, as Windows defines them
// (checked against the SDK where they are used).
inline constexpr std::uint32_t wmDestroy = 0x0002;
inline constexpr std::uint32_t wmSetFont = 0x0030;
inline constexpr std::uint32_t wmCommand = 0x0111;
inline constexpr std::uint32_t cbAddString = 0x0143;
inline constexpr std::uint32_t cbGetCurSel = 0x0147;
inline constexpr std::uint32_t cbSetCurSel = 0x014E;
inline constexpr int defaultGuiFont = 17; // DEFAULT_GUI_FONT
inline constexpr int showNormal = 1;      // SW_SHOWNORMAL

// Control styles, before WS_CHILD | WS_VISIBLE, which every control gets.
inline constexpr std::uint32_t childVisible = 0x50000000; // WS_CHILD | WS_VISIBLE
inline constexpr std::uint32_t label = 0x00000000;        // SS_LEFT
// WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST: a list to pick from, no typing.
inline constexpr std::uint32_t dropDownList = 0x00210003;
// WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL: one line that scrolls as it is typed.
inline constexpr std::uint32_t textBox = 0x00810080;
inline constexpr std::uint32_t defaultButton = 0x00010001; // WS_TABSTOP | BS_DEFPUSHBUTTON
inline constexpr std::uint32_t button = 0x00010000;        // WS_TABSTOP | BS_PUSHBUTTON

// Loads both libraries and every function used below; false when any is missing.
bool load();

// Texts are UTF-8 here and zero-terminated UTF-16 at the Windows calls. A text holding a
// zero character is passed as none (a null pointer): Windows would cut it short at the
// zero without saying so.

// Registers the class (no icon, no cursor, the button-face background) with `procedure`
// as its window procedure. The result is not reported: a failure shows when the window
// cannot be created.
void registerClass(std::string_view className, Procedure procedure);

// A fixed-size captioned window (no resizing, no maximizing) at the default position,
// whose client area is clientWidth × clientHeight. Null when it cannot be created.
Window createMainWindow(std::string_view className, std::string_view title, int clientWidth,
                        int clientHeight);

// Creates one child control of parent, visible, with `style` added to WS_CHILD |
// WS_VISIBLE and the id in the menu parameter, and sets its font to DEFAULT_GUI_FONT
// (redrawn). The results of these calls are not checked.
Window add(Window parent, std::string_view windowClass, std::string_view text, std::uint32_t style,
           int x, int y, int width, int height, int id);

// Adds an item at the end of a drop-down list (CB_ADDSTRING).
void addItem(Window list, std::string_view text);

std::intptr_t send(Window window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam);

// Sets a window's text (SetWindowTextW).
void put(Window window, std::string_view text);

// A window's text, as GetWindowTextW gives it into a buffer of 512 units: at most the
// first 511, up to the first zero unit.
std::string read(Window window);

void show(Window window, int how);
void update(Window window);
std::intptr_t defaultProcedure(Window window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam);
void postQuit(int exitCode);

// Gets and dispatches the thread's messages until the quit message or an error.
void runMessageLoop();

} // namespace kelvora::platform::ui
