# The Windows build: the real module on the Win32 platform layer, cross-built with mingw-w64.
#
# Nothing of the MinGW runtime is needed at run time: libstdc++, libgcc and winpthread are
# linked statically into every module and program, so each imports only Windows system DLLs.
add_link_options(-static)

# The Win32 libraries the platform layer maps onto.
set(SV7_WIN32_SYSTEM_LIBS kernel32 user32 advapi32 ole32 wtsapi32 secur32)

# ---- the platform headers implemented on Win32 ---------------------------------------------
file(GLOB SV7_WIN32_SOURCES CONFIGURE_DEPENDS ${SV7_ROOT}/platform/win32/*.cpp)
list(FILTER SV7_WIN32_SOURCES EXCLUDE REGEX "/DllMain\\.cpp$")
add_library(sv7win32 STATIC ${SV7_WIN32_SOURCES})
target_include_directories(sv7win32 PUBLIC ${SV7_ROOT}/platform/win32)
target_link_libraries(sv7win32 PUBLIC sv7_platform_headers ${SV7_WIN32_SYSTEM_LIBS} PRIVATE sv7_warnings)

# ---- the module ------------------------------------------------------------------------------
file(GLOB_RECURSE SV7_MODULE_SOURCES CONFIGURE_DEPENDS ${SV7_ROOT}/src/*.cpp)
add_library(sv7core STATIC ${SV7_MODULE_SOURCES})
target_include_directories(sv7core PUBLIC ${SV7_ROOT}/src ${SV7_ROOT}/include)
target_link_libraries(sv7core PUBLIC sv7_platform_headers PRIVATE sv7_warnings)

# Sv7ZOroS.dll: the eight exports by their plain names, as the .def file lists them.
# Built on request only, and not tested, until every piece of the module that it links is in
# place.
set(SV7_WIN32_MODULE OFF)
if(SV7_WIN32_MODULE)
  add_library(Sv7ZOroS SHARED ${SV7_ROOT}/platform/win32/DllMain.cpp ${SV7_ROOT}/src/Sv7ZOroS.def)
else()
  add_library(Sv7ZOroS SHARED EXCLUDE_FROM_ALL ${SV7_ROOT}/platform/win32/DllMain.cpp ${SV7_ROOT}/src/Sv7ZOroS.def)
endif()
target_link_libraries(Sv7ZOroS PRIVATE -Wl,--whole-archive sv7core -Wl,--no-whole-archive sv7win32 sv7_warnings)
set_target_properties(Sv7ZOroS PROPERTIES PREFIX "" IMPORT_PREFIX "")

# ---- tests under Wine --------------------------------------------------------------------------
if(SV7_BUILD_TESTS)
  enable_testing()
  add_subdirectory(${SV7_ROOT}/tests/win32 ${CMAKE_BINARY_DIR}/tests/win32)
endif()
