# Cross-builds the program for 64-bit Windows with Debian's MinGW-w64 (the posix-thread variant,
# as Qt for Windows was built with it) and a Qt for x86_64-w64-mingw32 at LANQUE_WINDOWS_QT_DIR.
# Tests run under Wine through CTest's emulator (tools/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_lanque_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_lanque_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_lanque_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_lanque_triple}-windres)

# Try-compile projects get the toolchain file again: hand the Qt location on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LANQUE_WINDOWS_QT_DIR)
if(NOT LANQUE_WINDOWS_QT_DIR)
    set(LANQUE_WINDOWS_QT_DIR "$ENV{LANQUE_WINDOWS_QT_DIR}")
endif()
if(NOT EXISTS "${LANQUE_WINDOWS_QT_DIR}/lib/cmake/Qt5/Qt5Config.cmake")
    message(FATAL_ERROR "LANQUE_WINDOWS_QT_DIR must name a Qt 5.15 for ${_lanque_triple} "
                        "(the folder with lib/cmake/Qt5), got '${LANQUE_WINDOWS_QT_DIR}'; "
                        "tools/windows.sh unpacks or builds one")
endif()
set(LANQUE_WINDOWS_QT_DIR "${LANQUE_WINDOWS_QT_DIR}" CACHE PATH "Qt 5.15 for ${_lanque_triple}")

list(APPEND CMAKE_PREFIX_PATH "${LANQUE_WINDOWS_QT_DIR}")
set(CMAKE_FIND_ROOT_PATH "${LANQUE_WINDOWS_QT_DIR}" /usr/${_lanque_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine, in a prefix of the build's own, with Qt's DLLs and the compiler's
# runtime found where they are (the package carries copies; a test program is not in it).
set(LANQUE_WINE_PREFIX "${CMAKE_BINARY_DIR}/../wine" CACHE PATH "Wine prefix the tests run in")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _lanque_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE _lanque_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_lanque_libstdcxx "${_lanque_libstdcxx}" DIRECTORY)
get_filename_component(_lanque_winpthread "${_lanque_winpthread}" DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine/run-in-wine.sh"
    "${LANQUE_WINE_PREFIX}" "${LANQUE_WINDOWS_QT_DIR}" "${_lanque_libstdcxx}:${_lanque_winpthread}")
