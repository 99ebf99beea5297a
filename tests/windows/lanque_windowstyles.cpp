// lanque_windowstyles <program.exe> [<other.exe>...]
//
// Prints what Windows is told about the top-level windows of every running process whose
// program file is named <program.exe> (or one of the others): one line a window, topmost first
// (EnumWindows walks the z-order from the top), as
//   hwnd=0x... owner=0x... visible=1 rect=x,y,w,h exstyle=0x... TOPMOST TOOLWINDOW ... dpi=... file=... title=...
// dpi= is the DPI awareness Windows gives the window (UNAWARE, SYSTEM, PERMONITOR, or
// UNKNOWN where the system cannot say), which is the awareness its process had when it made
// the window; then the program's file name, and the title last, in UTF-8; then the window that
// has the foreground, whosever it is, as
//   foreground=0x...
// The end-to-end test of the Windows package runs it in the program's Wine prefix: Wine on X
// does not turn WS_EX_TRANSPARENT into click-through, so the styles the program sets are what
// can be checked there, and the stacking order of the program's windows and a stand-in game's
// (lanque_standingame) is read as Windows has it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> targets;

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

// Windows 10 (1607) and later; looked up at run time so that the reader starts anywhere.
const char *dpiAwareness(HWND window)
{
    using WindowContext = HANDLE(WINAPI *)(HWND);
    using Awareness = int(WINAPI *)(HANDLE);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto windowContext = user32
        ? reinterpret_cast<WindowContext>(reinterpret_cast<void *>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")))
        : nullptr;
    const auto awareness = user32
        ? reinterpret_cast<Awareness>(reinterpret_cast<void *>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")))
        : nullptr;
    if (!windowContext || !awareness)
        return "UNKNOWN";
    const HANDLE context = windowContext(window);
    if (!context)
        return "UNKNOWN";
    switch (awareness(context)) {
    case 0:
        return "UNAWARE";
    case 1:
        return "SYSTEM";
    case 2:
        return "PERMONITOR";
    default:
        return "UNKNOWN";
    }
}

// The file name of the target program the window belongs to; empty when it is none of them.
std::wstring targetOf(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return std::wstring();
    wchar_t path[MAX_PATH * 2];
    DWORD size = sizeof path / sizeof path[0];
    const bool named = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    if (!named)
        return std::wstring();
    std::wstring file(path, size);
    const size_t slash = file.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        file = file.substr(slash + 1);
    for (const std::wstring &target : targets) {
        if (lstrcmpiW(file.c_str(), target.c_str()) == 0)
            return target;
    }
    return std::wstring();
}

BOOL CALLBACK printWindow(HWND window, LPARAM)
{
    const std::wstring file = targetOf(window);
    if (file.empty())
        return TRUE;
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    RECT rect{};
    GetWindowRect(window, &rect);
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    std::printf("hwnd=0x%llx owner=0x%llx visible=%d rect=%ld,%ld,%ld,%ld exstyle=0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)),
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetWindow(window, GW_OWNER))),
                IsWindowVisible(window) ? 1 : 0, rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top, static_cast<unsigned long long>(exStyle));
    const struct { LONG_PTR bit; const char *name; } names[] = {
        {WS_EX_TOPMOST, "TOPMOST"},         {WS_EX_TOOLWINDOW, "TOOLWINDOW"},
        {WS_EX_APPWINDOW, "APPWINDOW"},     {WS_EX_LAYERED, "LAYERED"},
        {WS_EX_TRANSPARENT, "TRANSPARENT"}, {WS_EX_NOACTIVATE, "NOACTIVATE"},
    };
    for (const auto &name : names) {
        if (exStyle & name.bit)
            std::printf(" %s", name.name);
    }
    std::printf(" dpi=%s file=%s title=%s\n", dpiAwareness(window), utf8(file).c_str(), utf8(title).c_str());
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lanque_windowstyles <program.exe> [<other.exe>...]\n");
        return 2;
    }
    targets.assign(argv + 1, argv + argc);
    EnumWindows(printWindow, 0);
    std::printf("foreground=0x%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetForegroundWindow())));
    std::fflush(stdout);
    return 0;
}
