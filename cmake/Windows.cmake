# The Windows build: the real module on the Win32 platform layer, cross-built with mingw-w64.
#
# Sv7ZOroS.dll and the platform tests need nothing of the MinGW runtime at run time:
# libstdc++, libgcc and winpthread are linked into them statically, so they import only
# Windows system DLLs. The suite's stand-ins and the tests that drive them share C++ objects
# (the wireless model, its logs) across DLLs, so they use one shared copy of the runtime,
# placed beside them in bin/.
set(SV7_STATIC_RUNTIME -static)

# The Win32 libraries the platform layer maps onto.
include(${CMAKE_CURRENT_LIST_DIR}/Win32Libraries.cmake)

# ---- the platform headers implemented on Win32 ---------------------------------------------
file(GLOB SV7_WIN32_SOURCES CONFIGURE_DEPENDS ${SV7_ROOT}/platform/win32/*.cpp)
list(FILTER SV7_WIN32_SOURCES EXCLUDE REGEX "/DllMain\\.cpp$")
add_library(sv7win32 STATIC ${SV7_WIN32_SOURCES})
target_include_directories(sv7win32 PUBLIC ${SV7_ROOT}/platform/win32)
target_link_libraries(sv7win32 PUBLIC sv7_base sv7_platform_headers ${SV7_WIN32_SYSTEM_LIBS} PRIVATE sv7_warnings)

# ---- the module (sv7core is defined in the top-level list) -----------------------------------
# Sv7ZOroS.dll: the eight exports by their plain names, as the .def file lists them.
add_library(Sv7ZOroS SHARED ${SV7_ROOT}/platform/win32/DllMain.cpp ${SV7_ROOT}/src/Sv7ZOroS.def)
target_link_libraries(Sv7ZOroS PRIVATE -Wl,--whole-archive sv7core -Wl,--no-whole-archive sv7win32 sv7_warnings)
target_link_options(Sv7ZOroS PRIVATE ${SV7_STATIC_RUNTIME})
set_target_properties(Sv7ZOroS PROPERTIES PREFIX "" IMPORT_PREFIX "")

# ---- the suite's libraries, for the tests under Wine ---------------------------------------
# Their world is the suite part alone: the wireless model (adapters, networks, profiles,
# trace store) with its Win32 host; the operating system is Wine's own. The model lives once,
# in SuiteWorld.dll, which the three stand-ins and the tests share.
block()
  file(GLOB SV7_WIRELESS_MODEL_SOURCES CONFIGURE_DEPENDS ${SV7_ROOT}/sim/world/Wireless*.cpp
    ${SV7_ROOT}/sim/world/Wifi*.cpp ${SV7_ROOT}/sim/world/TraceStore.cpp ${SV7_ROOT}/sim/world/LogWindow.cpp)
  list(FILTER SV7_WIRELESS_MODEL_SOURCES EXCLUDE REGEX "/WifiWorldHost\\.cpp$")
  file(GLOB SV7_SUITE_HOST_SOURCES CONFIGURE_DEPENDS ${SV7_ROOT}/sim/suite/common/*.cpp ${SV7_ROOT}/sim/suite/win32/*.cpp)
  list(FILTER SV7_SUITE_HOST_SOURCES EXCLUDE REGEX "/SuiteHostWorld\\.cpp$")

  add_library(SuiteWorld SHARED ${SV7_WIRELESS_MODEL_SOURCES} ${SV7_SUITE_HOST_SOURCES})
  target_include_directories(SuiteWorld PUBLIC ${SV7_ROOT} PRIVATE ${SV7_ROOT}/platform/win32)
  target_link_libraries(SuiteWorld PRIVATE sv7_base sv7_warnings advapi32)
  # A C++ interface: everything it defines is exported.
  target_link_options(SuiteWorld PRIVATE -Wl,--export-all-symbols)
  set_target_properties(SuiteWorld PROPERTIES PREFIX "" IMPORT_PREFIX "")
  # GCC 12 at -O2 takes a copy into a freshly sized vector for an out-of-bounds write
  # (a known false alarm); kept as a warning for that one unit.
  set_source_files_properties(${SV7_ROOT}/sim/world/Wireless.cpp PROPERTIES COMPILE_OPTIONS "-Wno-error=array-bounds")

  foreach(lib KestoApi Quormalib Lumbrix)
    add_library(${lib} SHARED ${SV7_ROOT}/sim/suite/${lib}.cpp)
    target_compile_definitions(${lib} PRIVATE SUITE_BUILDING_LIBRARY)
    target_link_libraries(${lib} PRIVATE SuiteWorld sv7_warnings)
    set_target_properties(${lib} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  endforeach()

  # The one shared copy of the MinGW runtime, beside the stand-ins.
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    # The compiler that brings the runtime: GCC's, also under clang (SV7_MINGW_GCC).
    if(SV7_MINGW_GCC)
      set(runtime_compiler ${SV7_MINGW_GCC})
    else()
      set(runtime_compiler ${CMAKE_CXX_COMPILER})
    endif()
    execute_process(COMMAND ${runtime_compiler} -print-file-name=${dll} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(COPY ${path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endforeach()
endblock()

# ---- the service process that runs the module under the service control manager ----------
add_subdirectory(${SV7_ROOT}/tools/zorosvc-service ${CMAKE_BINARY_DIR}/tools/zorosvc-service)
# ---- the runner that plays a scenario on Win32 against the real module ------------------------
add_subdirectory(${SV7_ROOT}/tools/zorosvc-winrun ${CMAKE_BINARY_DIR}/tools/zorosvc-winrun)

# ---- tests under Wine --------------------------------------------------------------------------
if(SV7_BUILD_TESTS)
  enable_testing()
  add_subdirectory(${SV7_ROOT}/tests/win32 ${CMAKE_BINARY_DIR}/tests/win32)
endif()

# ---- latency benchmarks on real threads (after the tests: its smoke run is one of them) -----
add_subdirectory(${SV7_ROOT}/bench/win32 ${CMAKE_BINARY_DIR}/bench/win32)
