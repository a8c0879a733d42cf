# What both Windows toolchains share: the target, where its libraries and headers are found,
# and Wine running the Windows executables for ctest and for test discovery. Included by
# mingw-w64-x86_64.cmake (GCC) and clang-mingw-w64-x86_64.cmake (clang).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SV7_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER ${SV7_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${SV7_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${SV7_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable runs through Wine, in a prefix of its own inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/win32/wine-emulator.sh)

# The shipped module is built at -O2, as Windows DLLs usually are; GCC 12's -O3 also raises
# false -Wrestrict / -Warray-bounds alarms inside libstdc++'s string code.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "C flags of the Release build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "C++ flags of the Release build")
