#pragma once
// The user-interface calls of the installer window. USER32 and GDI32 are loaded from the
// system folder only when the window is first built: host and wake runs, a process per
// message or per wake, never pay for them, and a DLL planted next to the program is never
// the one loaded.

#include <cstdint>
#include <string>

namespace kelvora::platform::ui {

using Window = void*;
using Procedure = std::intptr_t (*)(Window, std::uint32_t, std::uintptr_t, std::intptr_t);

// Message numbers and styles the installer uses, as Windows defines them.
inline constexpr std::uint32_t wmDestroy = 0x0002;
inline constexpr std::uint32_t wmSetFont = 0x0030;
inline constexpr std::uint32_t wmCommand = 0x0111;
inline constexpr std::uint32_t cbAddString = 0x0143;
inline constexpr std::uint32_t cbGetCurSel = 0x0147;
inline constexpr std::uint32_t cbSetCurSel = 0x014E;
inline constexpr std::uint32_t childVisible = 0x50000000; // WS_CHILD | WS_VISIBLE
inline constexpr int defaultGuiFont = 17;                 // DEFAULT_GUI_FONT
inline constexpr int showNormal = 1;                      // SW_SHOWNORMAL

// Loads both libraries and every function used below; false when any is missing.
bool load();

// Registers the class (no icon, no cursor, the button-face background) with `procedure`
// as its window procedure. The result is not reported: a failure shows when the window
// cannot be created.
void registerClass(const wchar_t* className, Procedure procedure);

// A fixed-size captioned window (no resizing, no maximizing) at the default position,
// whose client area is clientWidth × clientHeight. Null when it cannot be created.
Window createMainWindow(const wchar_t* className, const wchar_t* title, int clientWidth,
                        int clientHeight);

Window createWindow(const wchar_t* className, const wchar_t* text, std::uint32_t style, int x,
                    int y, int width, int height, Window parent, std::intptr_t id);

void* stockObject(int which);
std::intptr_t send(Window window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam);
void setText(Window window, const wchar_t* text);
// Copies at most capacity - 1 units and a terminator; gives the number copied.
int getText(Window window, wchar_t* buffer, int capacity);
void show(Window window, int how);
void update(Window window);
std::intptr_t defaultProcedure(Window window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam);
void postQuit(int exitCode);

// Gets and dispatches the thread's messages until the quit message or an error.
void runMessageLoop();

} // namespace kelvora::platform::ui
