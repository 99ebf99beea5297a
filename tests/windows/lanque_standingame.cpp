// lanque_standingame [--topmost] [--every MS] [--rect X,Y,W,H] [--seconds N]
//
// A game as the overlay meets it on a presenter's Windows: a borderless popup over the primary
// monitor (or over --rect) that takes the foreground when it starts. --topmost puts it in the
// topmost band, as games, players and other overlays put themselves; --every MS makes it take
// the top of that band again every MS milliseconds, as a window that insists on it does. It ends
// by itself after --seconds (60 by default), or when closed.
//
// It prints, flushed at once, one line when it has taken the top and the foreground, with the
// moment it came on the screen, and one for each press of a mouse button on it, with the
// wall-clock time in milliseconds since the Unix epoch:
//   game hwnd=0x... shown at_ms=... took the top
//   game pressed at_ms=...
// The end-to-end test of the Windows package runs it in the program's Wine prefix and reads
// the stacking order through lanque_windowstyles.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr UINT_PTR RaiseTimer = 1;
constexpr UINT_PTR EndTimer = 2;
bool topmost = false;

unsigned long long nowMs()
{
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // 100-nanosecond ticks since 1601.
    return ticks / 10000ULL - 11644473600000ULL;
}

void takeTheTop(HWND window)
{
    SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

LRESULT CALLBACK gameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == RaiseTimer)
            takeTheTop(window);
        else if (wParam == EndTimer)
            DestroyWindow(window);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        std::printf("game pressed at_ms=%llu\n", nowMs());
        std::fflush(stdout);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HBRUSH scene = CreateSolidBrush(RGB(0x30, 0x60, 0x30));
        FillRect(dc, &paint.rcPaint, scene);
        DeleteObject(scene);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    int everyMs = 0;
    int seconds = 60;
    RECT rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::wcscmp(argv[i], L"--topmost") == 0) {
            topmost = true;
        } else if (std::wcscmp(argv[i], L"--every") == 0 && hasValue) {
            everyMs = _wtoi(argv[++i]);
        } else if (std::wcscmp(argv[i], L"--seconds") == 0 && hasValue) {
            seconds = _wtoi(argv[++i]);
        } else if (std::wcscmp(argv[i], L"--rect") == 0 && hasValue) {
            int x = 0, y = 0, w = 0, h = 0;
            if (swscanf(argv[++i], L"%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0) {
                std::fprintf(stderr, "lanque_standingame: --rect takes X,Y,W,H\n");
                return 2;
            }
            rect = RECT{x, y, x + w, y + h};
        } else {
            std::fprintf(stderr, "usage: lanque_standingame [--topmost] [--every MS] [--rect X,Y,W,H] "
                                 "[--seconds N]\n");
            return 2;
        }
    }

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = gameProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = L"LanqueStandInGame";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(topmost ? WS_EX_TOPMOST : 0, windowClass.lpszClassName, L"Stand-in game",
                                  WS_POPUP, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) {
        std::fprintf(stderr, "lanque_standingame: no window (error %lu)\n", GetLastError());
        return 1;
    }
    const unsigned long long shownAt = nowMs();
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetForegroundWindow(window);
    takeTheTop(window);
    std::printf("game hwnd=0x%llx shown at_ms=%llu took the top\n",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), shownAt);
    std::fflush(stdout);
    if (everyMs > 0)
        SetTimer(window, RaiseTimer, UINT(everyMs), nullptr);
    SetTimer(window, EndTimer, UINT(seconds) * 1000U, nullptr);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
