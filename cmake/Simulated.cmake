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
add_library(suitecommon STATIC ${SUITE_COMMON_SOURCES})
target_include_directories(suitecommon PUBLIC ${SV7_ROOT})
target_link_libraries(suitecommon PUBLIC simworld PRIVATE sv7_warnings)
set(SV7_SUITE_LIBS KestoApi Quormalib Lumbrix)
foreach(lib IN LISTS SV7_SUITE_LIBS)
  add_library(${lib} SHARED ${SV7_ROOT}/sim/suite/${lib}.cpp)
  target_link_libraries(${lib} PRIVATE suitecommon simworld sv7_warnings)
  set_target_properties(${lib} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endforeach()

# ---- the module (sv7core is defined in the top-level list) -----------------------------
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
add_dependencies(Sv7ZOroS ${SV7_SUITE_LIBS})

# ---- the host --------------------------------------------------------------------------
add_subdirectory(${SV7_ROOT}/tools/zorosvc-sim ${CMAKE_BINARY_DIR}/tools/zorosvc-sim)

# ---- tests and benchmarks ----------------------------------------------------------------
if(SV7_BUILD_TESTS)
  enable_testing()
  add_subdirectory(${SV7_ROOT}/tests ${CMAKE_BINARY_DIR}/tests)
endif()
if(SV7_BUILD_BENCH)
  add_subdirectory(${SV7_ROOT}/bench ${CMAKE_BINARY_DIR}/bench)
endif()
