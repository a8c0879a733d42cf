# Runs the layering check on the planted tree and checks that it fails and names every
# planted include by file and line, and nothing else.
execute_process(COMMAND ${CHECK} ${ROOT} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 1)
  message(FATAL_ERROR "exit status ${code}, expected 1\n${out}${err}")
endif()
set(expected
    "base/include/base/Owner.h:2: includes platform/include/platform/Kernel.h \\(platform\\), a layer above base"
    "platform/win32/Kernel.cpp:3: includes src/runtime/Trace.h \\(runtime\\), a layer above platform/win32"
    "src/core/Core.h:3: includes platform/win32/WinApi.h \\(platform/win32\\), which only platform/win32 may include"
    "src/netdetect/NetDetect.cpp:4: includes \"sim/world/World.h\", which is in no layer"
    "src/netdetect/NetDetect.h:3: includes src/acm/Handler.h \\(acm\\), a layer above netdetect"
    "src/runtime/Trace.h:2: includes src/service/ServiceModule.h \\(service\\), a layer above runtime"
    "6 include\\(s\\) against the layers")
foreach(line IN LISTS expected)
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "output does not name '${line}':\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 7)
  message(FATAL_ERROR "expected the six findings and the summary, got:\n${out}")
endif()
