// Drives the installer window from another process, as a person would: it finds the
// "KelvoraInstaller" window and carries out its arguments in order, printing one line
// (UTF-8) for each:
//   wait         wait (at most 120 s) for the window to be shown -> "window <title>"
//   window       the main window's style and client size  -> "main <style> <w> <h>"
//   controls     every child control  -> "control <id>|<class>|<style>|<x>,<y>,<w>,<h>|<text>"
//   items        the drop-down list's items               -> "items <n>", then "item <text>" each
//   selected     the list's selection                     -> "selected <index>"
//   select <i>   select item i, with the notification the list itself sends
//   notify <c>   a notification of the list only (focus, opening …), nothing selected
//   type <text>  set the id box's text
//   text <id>    a control's text                         -> "text <value>"
//   click <id>   click a button (returns when the action is done)
//   shot <file>  a picture of the window, as a BMP file
//   close        close the window
// Any failure prints "error <what>" and ends with exit code 1.

#include "text.hpp"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kelvora::stand_in;

std::wstring textOf(HWND window) {
    const auto n = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::wstring classOf(HWND window) {
    wchar_t name[256];
    const int n = GetClassNameW(window, name, 256);
    return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

BOOL CALLBACK listChild(HWND child, LPARAM parent) {
    const HWND main = reinterpret_cast<HWND>(parent);
    if (GetParent(child) != main) return TRUE; // the combo box's own edit or list
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&r), 2);
    char style[16];
    std::snprintf(style, sizeof style, "%08lX",
                  static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)));
    say("control " + std::to_string(GetDlgCtrlID(child)) + "|" + utf8(classOf(child)) + "|" +
        style + "|" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
        std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top) + "|" +
        utf8(textOf(child)));
    return TRUE;
}

// A 24-bit bottom-up BMP of the window as it is on the screen.
bool screenshot(HWND window, const std::wstring& path) {
    RECT r;
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    const HANDLE out =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool saved = out != INVALID_HANDLE_VALUE &&
                       WriteFile(out, &file, sizeof file, &written, nullptr) &&
                       WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
                       WriteFile(out, bits, size, &written, nullptr);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return copied && saved;
}

int failed(const std::string& what) {
    say("error " + what);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    HWND main = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string command = utf8(argv[i]);
        const auto argument = [&]() -> std::string { return i + 1 < argc ? utf8(argv[++i]) : ""; };
        if (command == "wait") {
            // The window is made hidden and shown once its controls are filled: one that
            // exists but is not yet visible is not ready to be driven.
            for (int tries = 0; !main && tries < 1200; ++tries) {
                main = FindWindowW(L"KelvoraInstaller", nullptr);
                if (main && !IsWindowVisible(main)) main = nullptr;
                if (!main) Sleep(100); // polled: there is nothing to wait on across processes
            }
            if (!main) return failed("no KelvoraInstaller window");
            say("window " + utf8(textOf(main)));
            continue;
        }
        if (!main) return failed("wait first");
        const HWND list = GetDlgItem(main, 100);
        if (command == "window") {
            RECT client;
            GetClientRect(main, &client);
            char style[16];
            std::snprintf(style, sizeof style, "%08lX",
                          static_cast<unsigned long>(GetWindowLongW(main, GWL_STYLE)));
            say(std::string("main ") + style + " " + std::to_string(client.right) + " " +
                std::to_string(client.bottom));
        } else if (command == "controls") {
            EnumChildWindows(main, listChild, reinterpret_cast<LPARAM>(main));
        } else if (command == "items") {
            const auto count = SendMessageW(list, CB_GETCOUNT, 0, 0);
            say("items " + std::to_string(count));
            for (LRESULT k = 0; k < count; ++k) {
                std::wstring item(
                    static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, k, 0)) + 1, L'\0');
                const auto n =
                    SendMessageW(list, CB_GETLBTEXT, k, reinterpret_cast<LPARAM>(item.data()));
                item.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                say("item " + utf8(item));
            }
        } else if (command == "selected") {
            say("selected " + std::to_string(SendMessageW(list, CB_GETCURSEL, 0, 0)));
        } else if (command == "select") {
            SendMessageW(list, CB_SETCURSEL, std::stoul(argument()), 0);
            SendMessageW(main, WM_COMMAND, MAKEWPARAM(100, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(list));
        } else if (command == "notify") {
            const auto code = static_cast<WORD>(std::stoul(argument()));
            SendMessageW(main, WM_COMMAND, MAKEWPARAM(100, code), reinterpret_cast<LPARAM>(list));
        } else if (command == "type") {
            const std::wstring text = wide(argument());
            SendMessageW(GetDlgItem(main, 101), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(text.c_str()));
        } else if (command == "text") {
            say("text " + utf8(textOf(GetDlgItem(main, std::stoi(argument())))));
        } else if (command == "click") {
            const HWND button = GetDlgItem(main, std::stoi(argument()));
            if (!button) return failed("no such button");
            SendMessageW(button, BM_CLICK, 0, 0);
        } else if (command == "shot") {
            if (!screenshot(main, wide(argument()))) return failed("no picture");
        } else if (command == "close") {
            PostMessageW(main, WM_CLOSE, 0, 0);
        } else {
            return failed("unknown command " + command);
        }
    }
    return 0;
}
