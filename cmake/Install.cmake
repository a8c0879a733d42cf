# What `cmake --install` puts where, and the version each binary carries.
#
# Components:
#   module     the module, its header (and on Windows its .def and import library)
#   service    zorosvc-service.exe, the service process (Windows)
#   simulator  zorosvc-sim, the libraries it loads, the scenarios and the docs (Linux)
#
# The simulator's layout is fixed (bin/, lib/ beside it): it finds the module and the suite's
# libraries at ../lib from its own folder, and the scenarios at ../share/sv7zoros/scenarios.
set(SV7_INSTALL_DOCDIR share/doc/sv7zoros)
set(SV7_INSTALL_SCENARIODIR share/sv7zoros/scenarios)

install(FILES ${SV7_ROOT}/include/Sv7ZOroS.h DESTINATION include COMPONENT module)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # The version resource: one template, a file per binary.
  enable_language(RC)
  string(REPLACE "." "," SV7_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  function(sv7_version_resource target filename description filetype)
    set(SV7_RC_FILENAME ${filename})
    set(SV7_RC_DESCRIPTION ${description})
    set(SV7_RC_FILETYPE ${filetype})
    get_filename_component(SV7_RC_INTERNAL ${filename} NAME_WE)
    set(rc ${CMAKE_BINARY_DIR}/generated/${SV7_RC_INTERNAL}.rc)
    configure_file(${SV7_ROOT}/cmake/VersionInfo.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  endfunction()
  sv7_version_resource(Sv7ZOroS Sv7ZOroS.dll "Sv7ZOroS zero-configuration service module" VFT_DLL)
  sv7_version_resource(zorosvc-service zorosvc-service.exe "ZOroSvc zero-configuration service" VFT_APP)

  install(TARGETS Sv7ZOroS RUNTIME DESTINATION bin COMPONENT module ARCHIVE DESTINATION lib COMPONENT module)
  install(FILES ${SV7_ROOT}/src/Sv7ZOroS.def DESTINATION lib COMPONENT module)
  install(TARGETS zorosvc-service RUNTIME DESTINATION bin COMPONENT service)
else()
  install(TARGETS Sv7ZOroS LIBRARY DESTINATION lib COMPONENT module)
  install(TARGETS zorosvc-sim RUNTIME DESTINATION bin COMPONENT simulator)
  install(TARGETS simworld ${SV7_SUITE_LIBS} LIBRARY DESTINATION lib COMPONENT simulator)
  install(DIRECTORY ${SV7_ROOT}/scenarios/ DESTINATION ${SV7_INSTALL_SCENARIODIR} COMPONENT simulator)
  install(DIRECTORY ${SV7_ROOT}/docs/ DESTINATION ${SV7_INSTALL_DOCDIR} COMPONENT simulator)
  install(FILES ${SV7_ROOT}/README.md ${SV7_ROOT}/CHANGELOG.md DESTINATION ${SV7_INSTALL_DOCDIR} COMPONENT simulator)
endif()

# An install into a prefix of the build tree's own, checked file by file (and, on Windows,
# the version resources in the binaries).
if(SV7_BUILD_TESTS)
  set(prefix ${CMAKE_BINARY_DIR}/test-artefacts/install)
  add_test(NAME install.into-a-prefix
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${prefix} -DSYSTEM=${CMAKE_SYSTEM_NAME}
                   -DVERSION=${PROJECT_VERSION} -P ${SV7_ROOT}/tests/install/CheckInstall.cmake)
  set_tests_properties(install.into-a-prefix PROPERTIES LABELS install TIMEOUT 120)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    add_test(NAME install.setup-message-for-another-user COMMAND ${SV7_ROOT}/tests/install/check-setup-message.sh)
    set_tests_properties(install.setup-message-for-another-user PROPERTIES LABELS install TIMEOUT 60)
  endif()
endif()
