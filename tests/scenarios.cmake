# The scenario suite: every scenario file in scenarios/ runs through zorosvc-sim and fails
# the suite when one of its expectations fails. A few runs of the host itself are checked
# here too: the built-in default scenario, the output files, a failing expectation (exit 1,
# named) and a malformed file (exit 2, with file and line).
if(NOT TARGET zorosvc-sim)
  return()
endif()

# The parser and the expectation engine are unit-tested in tests/sim/host.
if(TARGET unit_tests AND TARGET zorosimcore)
  target_link_libraries(unit_tests PRIVATE zorosimcore)
endif()

set(ZSIM_CHECK ${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/CheckRun.cmake)
set(SV7_TEST_SCHEDULES 4 CACHE STRING "Seeds the test command runs each scenario under")

file(GLOB ZSIM_SCENARIOS CONFIGURE_DEPENDS ${SV7_ROOT}/scenarios/*.yaml ${SV7_ROOT}/scenarios/*.json)
foreach(file ${ZSIM_SCENARIOS})
  get_filename_component(name ${file} NAME_WE)
  add_test(NAME scenario.${name} COMMAND zorosvc-sim --quiet ${file})
  set_tests_properties(scenario.${name} PROPERTIES LABELS scenario TIMEOUT 120)
  # And under a few seeds of the world's preemption.
  add_test(NAME scenario.${name}.seeds COMMAND zorosvc-sim --quiet --schedules ${SV7_TEST_SCHEDULES} ${file})
  set_tests_properties(scenario.${name}.seeds PROPERTIES LABELS "scenario;seeded" TIMEOUT 300)
endforeach()

# Crash points: every scenario that says what must stay stored (a durable: section) runs
# with the power cut before each of its writes in turn, the service starting again a second
# later, and must keep every durable expectation at every cut point.
foreach(file ${ZSIM_SCENARIOS})
  file(STRINGS ${file} durable REGEX "^durable:")
  if(NOT durable)
    continue()
  endif()
  get_filename_component(name ${file} NAME_WE)
  add_test(NAME power-cuts.${name} COMMAND zorosvc-sim --power-cuts ${file})
  set_tests_properties(power-cuts.${name} PROPERTIES LABELS power-cuts TIMEOUT 300)
endforeach()

# A scenario for both backends that needs what only the world has is refused on win32 with
# each feature named (exit 2), before anything runs; on the world it runs.
add_test(NAME scenario.win32-refuses-world-only-features
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/win32-world-only.yaml;--backend;win32;--winrun;false"
                 -DEXPECT_CODE=2
                 "-DEXPECT_REGEX=cannot run on win32.*sessions beyond the console \\(sessions:\\) \\([^)]*win32-world-only.yaml:1[01]\\).*native WLAN service \\(native-notification:\\).*a named event the module sets or pulses"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.win32-refuses-world-only-features PROPERTIES LABELS scenario TIMEOUT 60)
add_test(NAME scenario.world-only-scenario-refused-on-win32
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=${SV7_ROOT}/scenarios/cert-expiry-alert.yaml;--backend;win32;--winrun;false" -DEXPECT_CODE=2
                 "-DEXPECT_REGEX=does not run on win32" -P ${ZSIM_CHECK})
set_tests_properties(scenario.world-only-scenario-refused-on-win32 PROPERTIES LABELS scenario TIMEOUT 60)

# --power-cuts needs something to check: a scenario without durable: is refused.
add_test(NAME power-cuts.needs-a-durable-section
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim> "-DARGS=--power-cuts;${SV7_ROOT}/scenarios/default.yaml"
                 -DEXPECT_CODE=2 "-DEXPECT_REGEX=default.yaml has no durable: section" -P ${ZSIM_CHECK})
set_tests_properties(power-cuts.needs-a-durable-section PROPERTIES LABELS power-cuts TIMEOUT 60)

# A cut point that breaks a durable expectation is named with the write it cut and what
# was found: exit 1.
add_test(NAME power-cuts.a-broken-cut-point-is-named
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=--power-cuts;${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/durable-lost-with-the-cut.yaml"
                 -DEXPECT_CODE=1
                 "-DEXPECT_REGEX=cut before write 2 of 2 \\(registry HKLM.SOFTWARE.VARNEL.Wireless.GUIConfiguration\\): registry HKLM.SOFTWARE.VARNEL.Wireless.GUIConfiguration FeatureSet1 = dword:00000000 \\(.*durable-lost-with-the-cut.yaml:9\\): it holds dword:02000000\n1 of 2 cut points keep every durable expectation"
                 -P ${ZSIM_CHECK})
set_tests_properties(power-cuts.a-broken-cut-point-is-named PROPERTIES LABELS power-cuts TIMEOUT 120)

# The same seed gives the same run, byte for byte.
add_test(NAME scenario.same-seed-same-run
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim> -DSCENARIO=${SV7_ROOT}/scenarios/suspend-aborts-apply.yaml
                 -DOUT=${CMAKE_CURRENT_BINARY_DIR}/same-seed -P ${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/SameSeed.cmake)
set_tests_properties(scenario.same-seed-same-run PROPERTIES LABELS "scenario;seeded" TIMEOUT 120)

# No arguments: the built-in default scenario, 120 s of virtual time.
add_test(NAME scenario.builtin-default COMMAND zorosvc-sim)
set_tests_properties(scenario.builtin-default PROPERTIES LABELS scenario TIMEOUT 120
                     PASS_REGULAR_EXPRESSION "all expectations hold")

# The output files of a run.
set(ZSIM_OUT ${CMAKE_CURRENT_BINARY_DIR}/scenario-outputs)
add_test(NAME scenario.output-files
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=--quiet;--trace-out;${ZSIM_OUT}.trace.jsonl;--calls-out;${ZSIM_OUT}.calls.jsonl;--registry-out;${ZSIM_OUT}.reg;--trace-event-out;${ZSIM_OUT}.trace-events.json"
                 -DEXPECT_CODE=0
                 "-DFILE_CHECKS=${ZSIM_OUT}.trace.jsonl|\"t_ms\":[0-9]+,\"tid\":[0-9]+,\"level\":5[345],\"text\":\"[^\"]*\",\"unit\":\"[^\"]+\",\"line\":[1-9]|\"t_ms\":[0-9]+,\"event_id\":[0-9]+,\"type\":|${ZSIM_OUT}.calls.jsonl|\"library\":\"KestoApi\",\"function\":\"WiFiCmdApplyProfile\",\"args\":|${ZSIM_OUT}.reg|^Windows Registry Editor Version 5.00|${ZSIM_OUT}.trace-events.json|\"displayTimeUnit\":\"ms\",\"traceEvents\":.\n|\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":[0-9]+,\"args\":{\"name\":\"autoapply\"}|\"ph\":\"i\",\"s\":\"t\",\"ts\":4500[0-9][0-9][0-9],|\"ph\":\"f\",\"bp\":\"e\",|\n.,\"otherData\":{\"scenario\":\"one automatic connection\""
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.output-files PROPERTIES LABELS scenario TIMEOUT 120)

# What the terminal shows: the start-up summed up in one line before the story's first
# input; --only and --thread print those lines and nothing else; a name that matches
# nothing is reported.
add_test(NAME scenario.startup-is-summed-up
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim> -DEXPECT_CODE=0
                 "-DEXPECT_REGEX=\\[trace 55\\] ND: [^\n]*\n[^\n]*\n   0.000s  host      \\[export\\] VE7Run returned 1\n   0.000s  \\(start-up: [0-9]+ more on main, autoapply, profmon, regmon: [0-9]+ trace 53, [0-9]+ call, [^\n]*; --startup prints them\\)\n   3.000s  scm       \\[world\\] alice logs on"
                 -P ${ZSIM_CHECK})
add_test(NAME scenario.only-and-thread-filter-the-timeline
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim> "-DARGS=--only;export,world;--thread;host,scm" -DEXPECT_CODE=0
                 "-DEXPECT_REGEX=time\n   0.000s  host      \\[export\\] VE7Run\\(\\)\n   0.000s  host      \\[export\\] VE7Run returned 1\n   3.000s  scm       \\[world\\] alice logs on in session 1\n 120.000s  host      \\[export\\] VE7Stop\\(\\)\n 120.000s  host      \\[export\\] VE7Stop returned 1\n\nexpectations"
                 -P ${ZSIM_CHECK})
add_test(NAME scenario.filter-that-matches-nothing-is-reported
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim> "-DARGS=--quiet;--only;trace,evnet;--thread;mian" -DEXPECT_CODE=0
                 "-DEXPECT_REGEX=no happening of kind 'evnet'; no thread 'mian' in this run \\(kinds: [^;]*event[^;]*; threads: [^)]*main"
                 -P ${ZSIM_CHECK})
# Colour only on a terminal (script(1), from Debian's essential bsdutils, gives one).
find_program(SV7_SCRIPT script)
if(SV7_SCRIPT)
  add_test(NAME scenario.colour-only-on-a-terminal COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/report/check-colour.sh $<TARGET_FILE:zorosvc-sim>)
  set_tests_properties(scenario.colour-only-on-a-terminal PROPERTIES LABELS scenario TIMEOUT 60)
endif()
set_tests_properties(scenario.startup-is-summed-up scenario.only-and-thread-filter-the-timeline
                     scenario.filter-that-matches-nothing-is-reported PROPERTIES LABELS scenario TIMEOUT 60)

# A scenario with a wrong expectation: exit 1, and the failing expectation is named.
add_test(NAME scenario.failing-expectation-is-named
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=--quiet;${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/wrong-expectation.yaml"
                 -DEXPECT_CODE=1
                 "-DEXPECT_REGEX=FAIL  trace 53 \"ApplyAndWait -- End -- Profile Home, RetVal 0\" \\(.*wrong-expectation.yaml:[0-9]+\\): not seen"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.failing-expectation-is-named PROPERTIES LABELS scenario TIMEOUT 120)

# One wrong expectation of each newer kind (output, debug, registry write, object, call on a
# thread, exact and at-most counts): exit 1, each named.
add_test(NAME scenario.wrong-expectation-of-each-kind-is-named
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=--quiet;${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/wrong-new-expectations.yaml"
                 -DEXPECT_CODE=1
                 "-DEXPECT_REGEX=FAIL  stdout \"Service stopped\".*FAIL  debug \"Unknown message\" at 31.000s.*FAIL  registry write [^\n]*FeatureSet1 = dword:00000001.*FAIL  object Local.ZCFGSVC7_LINKUP_APPLY_EVENT with access.*FAIL  call WifiDisconnect\\(\\) on host-call.*FAIL  trace \"AutoApply -- Rcvd AUTO_APPLY_TIMER_EVENT\" x2.*FAIL  call WifiGetAdapterState\\(\\) at most x0.*7 of 7 expectations failed"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.wrong-expectation-of-each-kind-is-named PROPERTIES LABELS scenario TIMEOUT 120)

# A bad value in a newer timeline entry: exit 2, with the file and the line.
add_test(NAME scenario.bad-timeline-entry-is-located
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/bad-adapter-change.yaml"
                 -DEXPECT_CODE=2
                 "-DEXPECT_REGEX=bad-adapter-change.yaml:6: no adapter 2 in the world"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.bad-timeline-entry-is-located PROPERTIES LABELS scenario TIMEOUT 60)

# A fault that names no outside call: exit 2, with the file and the line.
add_test(NAME scenario.unknown-fault-name-is-located
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/unknown-fault.yaml"
                 -DEXPECT_CODE=2
                 "-DEXPECT_REGEX=unknown-fault.yaml:8: no outside call is named \"RegOpenKeyA\""
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.unknown-fault-name-is-located PROPERTIES LABELS scenario TIMEOUT 60)

# A verifier report a scenario declares and the run never causes: exit 1, named.
add_test(NAME scenario.missing-verifier-report-is-named
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=--quiet;${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/verifier-report-never-comes.yaml"
                 -DEXPECT_CODE=1
                 "-DEXPECT_REGEX=FAIL  application verifier \"ended holding critical section\" \\(.*verifier-report-never-comes.yaml:6\\): not reported"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.missing-verifier-report-is-named PROPERTIES LABELS scenario TIMEOUT 60)

# The scenarios in words: the list of a folder, and one scenario explained; nothing runs.
add_test(NAME scenario.list-names-the-scenarios
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim> "-DARGS=--list;${SV7_ROOT}/scenarios" -DEXPECT_CODE=0
                 "-DEXPECT_REGEX=scenarios/default.yaml\n    one automatic connection\n.*world-changes-during-run.yaml\n    the adapter, settings"
                 -P ${ZSIM_CHECK})
add_test(NAME scenario.explain-says-what-a-scenario-does
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim> "-DARGS=--explain;${SV7_ROOT}/scenarios/default.yaml"
                 -DEXPECT_CODE=0
                 "-DEXPECT_REGEX=Scenario: one automatic connection.*in range: OfficeNet.*3.000s  alice logs on in session 1.*What it expects:\n  - export VE7Run returns 1"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.list-names-the-scenarios scenario.explain-says-what-a-scenario-does
                     PROPERTIES LABELS scenario TIMEOUT 60)

# A malformed scenario file: exit 2, with the file, the line and what is wrong.
add_test(NAME scenario.malformed-file-is-located
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/malformed.yaml"
                 -DEXPECT_CODE=2
                 "-DEXPECT_REGEX=malformed.yaml:9: unknown export 'VE7Connect'"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.malformed-file-is-located PROPERTIES LABELS scenario TIMEOUT 60)

# Bad arguments: exit 2 with a message.
add_test(NAME scenario.bad-arguments
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim> "-DARGS=--for;ten" -DEXPECT_CODE=2
                 "-DEXPECT_REGEX=--for needs a duration" -P ${ZSIM_CHECK})
set_tests_properties(scenario.bad-arguments PROPERTIES LABELS scenario TIMEOUT 60)

# A registry seed that is not valid .reg text: exit 2, with the scenario file and the line.
add_test(NAME scenario.bad-registry-seed-is-located
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/bad-registry.yaml"
                 -DEXPECT_CODE=2 "-DEXPECT_REGEX=bad-registry.yaml:11: not valid .reg text: bad dword"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.bad-registry-seed-is-located PROPERTIES LABELS scenario TIMEOUT 60)

# A quote left open and a seed that is not UTF-8: exit 2, with the file and the line.
add_test(NAME scenario.unclosed-quote-is-located
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/unclosed-quote.yaml"
                 -DEXPECT_CODE=2 "-DEXPECT_REGEX=unclosed-quote.yaml:8: a double-quoted text opened here is never closed"
                 -P ${ZSIM_CHECK})
add_test(NAME scenario.registry-seed-not-utf8-is-located
         COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                 "-DARGS=${CMAKE_CURRENT_SOURCE_DIR}/scenarios-bad/latin1-seed.yaml"
                 -DEXPECT_CODE=2 "-DEXPECT_REGEX=latin1-seed.reg:4: not valid .reg text: the text is not UTF-8"
                 -P ${ZSIM_CHECK})
set_tests_properties(scenario.unclosed-quote-is-located scenario.registry-seed-not-utf8-is-located
                     PROPERTIES LABELS scenario TIMEOUT 60)

# The HTML report of a run, opened in headless Chromium (Debian's package, installed by the
# project's scripts): it loads without a console message and shows a mark per happening and
# a lane per thread. The pages, the runs' timelines and screenshots are kept under
# test-artefacts/report/ of the build.
find_program(SV7_CHROMIUM NAMES chromium chromium-browser)
if(SV7_CHROMIUM)
  add_executable(report_fixture ${CMAKE_CURRENT_SOURCE_DIR}/report/ReportFixture.cpp)
  target_link_libraries(report_fixture PRIVATE zorosimcore sv7_warnings)
  set(ZSIM_REPORT_CHECK ${CMAKE_CURRENT_SOURCE_DIR}/report/check-report.sh)
  set(ZSIM_ARTEFACTS ${CMAKE_BINARY_DIR}/test-artefacts/report)
  add_test(NAME report.default-scenario-in-chromium
           COMMAND ${ZSIM_REPORT_CHECK} $<TARGET_FILE:zorosvc-sim> ${SV7_CHROMIUM} ${ZSIM_ARTEFACTS}/default)
  add_test(NAME report.world-changes-in-chromium
           COMMAND ${ZSIM_REPORT_CHECK} $<TARGET_FILE:zorosvc-sim> ${SV7_CHROMIUM} ${ZSIM_ARTEFACTS}/world-changes
                   ${SV7_ROOT}/scenarios/world-changes-during-run.yaml)
  # An hour with tens of thousands of happenings still loads and lays out every mark.
  add_test(NAME report.one-hour-run-in-chromium
           COMMAND ${ZSIM_REPORT_CHECK} $<TARGET_FILE:report_fixture> ${SV7_CHROMIUM} ${ZSIM_ARTEFACTS}/one-hour --count 40000)
  # Expectations that fail: listed first, the one a happening broke marked on its lane.
  add_test(NAME report.failing-expectations-in-chromium
           COMMAND ${ZSIM_REPORT_CHECK} $<TARGET_FILE:zorosvc-sim> ${SV7_CHROMIUM} ${ZSIM_ARTEFACTS}/failing
                   ${CMAKE_CURRENT_SOURCE_DIR}/report/failing-expectations.yaml)
  set_tests_properties(report.failing-expectations-in-chromium PROPERTIES
                       ENVIRONMENT "SV7_REPORT_EXIT=1;SV7_REPORT_FAILED=2;SV7_REPORT_FAIL_MARKS=1")
  set_tests_properties(report.default-scenario-in-chromium PROPERTIES ENVIRONMENT "SV7_REPORT_MIN_FLOWS=4")
  # The fixture's two expectations fail, neither by a happening: a trace text no tick has, a call never made.
  set_tests_properties(report.one-hour-run-in-chromium PROPERTIES ENVIRONMENT "SV7_REPORT_FAILED=2;SV7_REPORT_FAIL_MARKS=0")
  set_tests_properties(report.default-scenario-in-chromium report.world-changes-in-chromium report.one-hour-run-in-chromium
                       report.failing-expectations-in-chromium
                       PROPERTIES LABELS "scenario;report" TIMEOUT 180 RESOURCE_LOCK sv7_chromium)
else()
  message(WARNING "chromium not found: the HTML report's tests are left out (scripts/run-tests.sh installs it)")
endif()

# The fault sweep, on the sanitizer build, where a memory fault or a leak of a run is seen.
# A fixed sample of a few scenarios must run and print its table, whatever the runs show:
# the module need not survive every fault yet. The modes that every run of today's module
# survives must stay clean.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=address")
  foreach(name suspend-aborts-apply native-connection-story link-drops-and-reconnects)
    add_test(NAME fault-sweep.sample.${name}
             COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                     "-DARGS=--fault-sweep;${SV7_ROOT}/scenarios/${name}.yaml;--sample;48;-j;2"
                     -DEXPECT_CODE=0
                     "-DEXPECT_REGEX=a sample of 48 \\(seed 1\\).*\nmode +clean +crash +leak +hang +verifier +stop +error +total\n.*\nall +[0-9]+ .*\n[0-9]+ of 48 runs clean"
                     -P ${ZSIM_CHECK})
  endforeach()
  foreach(held default|fail-once@1s world-changes-during-run|fail-once@1s cert-expiry-alert|fail-once@1s
               stop-leaves-a-lock-holder|fail-once@0s,late-once)
    string(REPLACE "|" ";" held "${held}")
    list(GET held 0 name)
    list(GET held 1 modes)
    add_test(NAME fault-sweep.holds.${name}
             COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zorosvc-sim>
                     "-DARGS=--fault-sweep;${SV7_ROOT}/scenarios/${name}.yaml;--modes;${modes};--fail-on;crash,leak,hang,verifier,stop;-j;2"
                     -DEXPECT_CODE=0 "-DEXPECT_REGEX=\nall +[0-9]+ .*\n[0-9]+ of [0-9]+ runs clean"
                     -P ${ZSIM_CHECK})
  endforeach()
  set_tests_properties(fault-sweep.sample.suspend-aborts-apply fault-sweep.sample.native-connection-story
                       fault-sweep.sample.link-drops-and-reconnects fault-sweep.holds.default
                       fault-sweep.holds.world-changes-during-run fault-sweep.holds.cert-expiry-alert
                       fault-sweep.holds.stop-leaves-a-lock-holder
                       PROPERTIES LABELS fault-sweep TIMEOUT 300 PROCESSORS 2)
endif()
