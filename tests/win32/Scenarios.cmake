# The scenarios of scenarios/ that run on win32 too (backends: [world, win32]), played
# against the real Sv7ZOroS.dll under Wine by zorosvc-winrun.exe and checked by the scenario
# host's win32 backend, built for this build machine (the Windows build has no world).
include(ExternalProject)
set(SV7_WIN32_HOST_DIR ${CMAKE_BINARY_DIR}/host-native)
set(SV7_WIN32_HOST ${SV7_WIN32_HOST_DIR}/zorosvc-sim-win32)
ExternalProject_Add(zorosvc-sim-win32-native
  SOURCE_DIR ${SV7_ROOT}/tools/zorosvc-sim/win32-host
  BINARY_DIR ${SV7_WIN32_HOST_DIR}
  CMAKE_ARGS -DSV7_ROOT=${SV7_ROOT} -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${SV7_WIN32_HOST})

set(SV7_WINRUN "${CMAKE_CURRENT_SOURCE_DIR}/winrun.sh $<TARGET_FILE:zorosvc-winrun>")
# Every scenario that names win32 among its backends, each under 15 s of real time: its own
# duration, or for a longer story the part of it that its win32 expectations look at.
set(SV7_WIN32_SHORTENED startup-solvane7:5s settings-update-during-pass:8s hidden-network:6s adapter-list-negative-count:4s
  policy-rules-out-profile:6s)
file(GLOB SV7_SCENARIO_FILES CONFIGURE_DEPENDS ${SV7_ROOT}/scenarios/*.yaml ${SV7_ROOT}/scenarios/*.json)
foreach(file ${SV7_SCENARIO_FILES})
  file(STRINGS ${file} onWin32 REGEX "^ *\"?backends\"?: *\\[.*win32")
  if(NOT onWin32)
    continue()
  endif()
  get_filename_component(name ${file} NAME_WE)
  set(runFor)
  foreach(entry ${SV7_WIN32_SHORTENED})
    if(entry MATCHES "^${name}:(.*)$")
      set(runFor --for ${CMAKE_MATCH_1})
    endif()
  endforeach()
  add_test(NAME Win32Scenario.${name} COMMAND ${SV7_WIN32_HOST} ${file} ${runFor} --level 55 --winrun ${SV7_WINRUN})
  # One module at a time: they share the machine's named objects with the module tests.
  set_tests_properties(Win32Scenario.${name} PROPERTIES LABELS "win32;win32-scenarios" TIMEOUT 90
                                                        RESOURCE_LOCK sv7_module_named_objects)
endforeach()

# A scenario that needs what only the world has is refused with the feature named (exit 2).
add_test(NAME Win32Scenario.RefusesWorldOnlyFeatures
         COMMAND ${CMAKE_COMMAND} -DEXE=${SV7_WIN32_HOST}
                 "-DARGS=${SV7_ROOT}/tests/scenarios-bad/win32-world-only.yaml;--winrun;false" -DEXPECT_CODE=2
                 "-DEXPECT_REGEX=cannot run on win32.*sessions beyond the console.*native WLAN service"
                 -P ${SV7_ROOT}/tests/scenarios-bad/CheckRun.cmake)
set_tests_properties(Win32Scenario.RefusesWorldOnlyFeatures PROPERTIES LABELS "win32;win32-scenarios" TIMEOUT 60)
