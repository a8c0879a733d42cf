# Cross build of the real module for 64-bit Windows with Debian's mingw-w64 (posix threads),
# with Wine running the Windows executables for ctest and for test discovery.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake)

set(CMAKE_C_COMPILER ${SV7_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SV7_MINGW_TRIPLE}-g++-posix)
