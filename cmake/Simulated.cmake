# The Linux build: the module on the simulated world.
set(CMAKE_BUILD_RPATH "${CMAKE_BINARY_DIR}/lib")
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")

# ---- the simulated world and the platform headers implemented on it -------------------
file(GLOB SIMWORLD_SOURCES CONFIGURE_DEPENDS ${SV7_ROOT}/sim/world/*.cpp ${SV7_ROOT}/sim/os/*.cpp)
list(FILTER SIMWORLD_SOURCES EXCLUDE REGEX "/ModuleInit\\.cpp$")
add_library(simworld SHARED ${SIMWORLD_SOURCES})
target_include_directories(simworld PUBLIC ${SV7_ROOT})
target_link_libraries(simworld PUBLIC sv7_platform_headers Threads::Threads PRIVATE sv7_warnings ${CMAKE_DL_LIBS})

# ---- the suite's libraries, on the world -----------------------------------------------
file(GLOB SUITE_COMMON_SOURCES CONFIGURE_DEPENDS ${SV7_ROOT}/sim/suite/common/*.cpp)
# Built as far as their sources exist, so the rest of the tree builds while they grow.
if(SUITE_COMMON_SOURCES)
  add_library(suitecommon STATIC ${SUITE_COMMON_SOURCES})
  target_include_directories(suitecommon PUBLIC ${SV7_ROOT})
  target_link_libraries(suitecommon PUBLIC simworld PRIVATE sv7_warnings)
else()
  add_library(suitecommon INTERFACE)
  target_include_directories(suitecommon INTERFACE ${SV7_ROOT})
  target_link_libraries(suitecommon INTERFACE simworld)
endif()
set(SV7_SUITE_LIBS)
foreach(lib KestoApi Quormalib Lumbrix)
  if(EXISTS ${SV7_ROOT}/sim/suite/${lib}.cpp)
    add_library(${lib} SHARED ${SV7_ROOT}/sim/suite/${lib}.cpp)
    target_link_libraries(${lib} PRIVATE suitecommon simworld sv7_warnings)
    set_target_properties(${lib} PROPERTIES CXX_VISIBILITY_PRESET hidden)
    list(APPEND SV7_SUITE_LIBS ${lib})
  endif()
endforeach()

# ---- the module ----------------------------------------------------------------------
file(GLOB_RECURSE SV7_MODULE_SOURCES CONFIGURE_DEPENDS ${SV7_ROOT}/src/*.cpp)
# The module's code as a static library: linked into the shared module and into the unit
# tests of its pure logic.
add_library(sv7core STATIC ${SV7_MODULE_SOURCES})
target_include_directories(sv7core PUBLIC ${SV7_ROOT}/src ${SV7_ROOT}/include)
target_link_libraries(sv7core PUBLIC sv7_platform_headers PRIVATE sv7_warnings)
set_target_properties(sv7core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The module's fallible allocations ask the world first; the archive's symbols stay local to
# the module (--exclude-libs), so only the module's own code reaches them.
add_library(sv7alloc STATIC ${SV7_ROOT}/sim/module/Allocation.cpp)
target_include_directories(sv7alloc PRIVATE ${SV7_ROOT})
target_link_libraries(sv7alloc PRIVATE sv7_platform_headers sv7_warnings)
set_target_properties(sv7alloc PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(Sv7ZOroS SHARED ${SV7_ROOT}/sim/os/ModuleInit.cpp)
target_link_libraries(Sv7ZOroS PRIVATE -Wl,--whole-archive sv7core sv7alloc -Wl,--no-whole-archive simworld sv7_warnings)
target_link_options(Sv7ZOroS PRIVATE -Wl,--exclude-libs,libsv7alloc.a)
set_target_properties(Sv7ZOroS PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(SV7_SUITE_LIBS)
  add_dependencies(Sv7ZOroS ${SV7_SUITE_LIBS})
endif()

# ---- the host --------------------------------------------------------------------------
if(EXISTS ${SV7_ROOT}/tools/zorosvc-sim/CMakeLists.txt)
  add_subdirectory(${SV7_ROOT}/tools/zorosvc-sim ${CMAKE_BINARY_DIR}/tools/zorosvc-sim)
endif()

# ---- tests and benchmarks ----------------------------------------------------------------
if(SV7_BUILD_TESTS)
  enable_testing()
  add_subdirectory(${SV7_ROOT}/tests ${CMAKE_BINARY_DIR}/tests)
endif()
if(SV7_BUILD_BENCH AND EXISTS ${SV7_ROOT}/bench/CMakeLists.txt)
  add_subdirectory(${SV7_ROOT}/bench ${CMAKE_BINARY_DIR}/bench)
endif()
