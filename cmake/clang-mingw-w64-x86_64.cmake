# Cross build of the real module for 64-bit Windows with clang and lld instead of GCC: the
# same target (x86_64-w64-mingw32), the same mingw-w64 headers and import libraries, and the
# C++ runtime of Debian's mingw-w64 GCC (posix threads), so both builds run the same tests
# under Wine with the same runtime DLLs.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${SV7_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${SV7_MINGW_TRIPLE})

# GCC's runtime folder (".../gcc/x86_64-w64-mingw32/12-posix"). Clang 14 looks for it by
# itself but takes only a plain version number as the folder's name, so it is named here:
# its C++ headers, and its start files and libraries for the link.
set(SV7_MINGW_GCC ${SV7_MINGW_TRIPLE}-g++-posix)
execute_process(COMMAND ${SV7_MINGW_GCC} -print-libgcc-file-name OUTPUT_VARIABLE _sv7_libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _sv7_rc)
if(NOT _sv7_rc EQUAL 0 OR NOT EXISTS "${_sv7_libgcc}")
  message(FATAL_ERROR "the windows-clang build needs ${SV7_MINGW_GCC} for the C++ runtime")
endif()
get_filename_component(SV7_MINGW_GCC_DIR "${_sv7_libgcc}" DIRECTORY)

set(_sv7_cxx_includes "-isystem ${SV7_MINGW_GCC_DIR}/include/c++ -isystem ${SV7_MINGW_GCC_DIR}/include/c++/${SV7_MINGW_TRIPLE} -isystem ${SV7_MINGW_GCC_DIR}/include/c++/backward")
set(CMAKE_CXX_FLAGS_INIT "${_sv7_cxx_includes}")
# The posix-threads runtime needs winpthread, which GCC's driver adds by itself.
set(_sv7_link "-fuse-ld=lld -B${SV7_MINGW_GCC_DIR} -L${SV7_MINGW_GCC_DIR}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_sv7_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_sv7_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_sv7_link}")
set(CMAKE_C_STANDARD_LIBRARIES "-lpthread" CACHE STRING "Libraries linked into every C target")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread" CACHE STRING "Libraries linked into every C++ target")
