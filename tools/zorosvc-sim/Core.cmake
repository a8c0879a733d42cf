# The scenario format, its expectations and the win32 backend's host side: what the host on
# the world and the light win32 host (win32-host/) share. Needs sv7_warnings and SV7_ROOT.
find_package(yaml-cpp REQUIRED)
find_package(nlohmann_json REQUIRED)
set(ZSIM_DIR ${CMAKE_CURRENT_LIST_DIR})

# The default scenario and the default world's registry, built in.
set(ZSIM_BUILTIN_FILES ${SV7_ROOT}/scenarios/default.yaml ${SV7_ROOT}/scenarios/default-world.reg)
set(ZSIM_BUILTIN_CPP ${CMAKE_CURRENT_BINARY_DIR}/BuiltinFiles.cpp)
add_custom_command(
  OUTPUT ${ZSIM_BUILTIN_CPP}
  COMMAND ${CMAKE_COMMAND} "-DFILES=${ZSIM_BUILTIN_FILES}" -DOUTPUT=${ZSIM_BUILTIN_CPP}
          -P ${ZSIM_DIR}/EmbedFiles.cmake
  DEPENDS ${ZSIM_BUILTIN_FILES} ${ZSIM_DIR}/EmbedFiles.cmake
  COMMENT "Building the default scenario into the host"
  VERBATIM)

# The scenario format, the expectations and the timeline's formatting: no world, no module,
# so the unit tests link them too.
add_library(zorosimcore STATIC
  ${ZSIM_DIR}/ScenarioParser.cpp ${ZSIM_DIR}/CertificateParser.cpp ${ZSIM_DIR}/MachineParser.cpp ${ZSIM_DIR}/YamlReader.cpp ${ZSIM_DIR}/ActionParser.cpp
  ${ZSIM_DIR}/ExpectationParser.cpp ${ZSIM_DIR}/Expectations.cpp ${ZSIM_DIR}/WorldFields.cpp ${ZSIM_DIR}/TimelineFormat.cpp ${ZSIM_DIR}/HtmlReport.cpp
  ${ZSIM_DIR}/TraceEventOutput.cpp ${ZSIM_DIR}/Flows.cpp ${ZSIM_DIR}/ScenarioText.cpp ${ZSIM_DIR}/FaultSweep.cpp ${ZSIM_DIR}/Win32Backend.cpp
  ${ZSIM_BUILTIN_CPP})
target_include_directories(zorosimcore PUBLIC ${ZSIM_DIR})
target_link_libraries(zorosimcore PUBLIC yaml-cpp nlohmann_json::nlohmann_json PRIVATE sv7_warnings)

