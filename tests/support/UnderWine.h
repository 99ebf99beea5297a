#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

// The Windows build's tests run under Wine, which is not Windows: a check that fails there for
// what Wine does differently is skipped there alone, with the reason, and the README names it.
inline bool runsUnderWine()
{
#ifdef Q_OS_WIN
    // Wine's ntdll exports its version; Windows' has no such function.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

#define SKIP_UNDER_WINE(reason) \
    do { \
        if (runsUnderWine()) \
            QSKIP(reason); \
    } while (false)
