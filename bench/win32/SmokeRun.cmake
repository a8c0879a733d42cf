# The latency bench's smoke run: it ends with success and prints a row for each path. No
# figure is judged.
#   cmake -DEMULATOR=<wine-emulator.sh> -DBENCH=<bench_win32_latency.exe> -P SmokeRun.cmake
execute_process(COMMAND ${EMULATOR} ${BENCH} 3 RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "bench_win32_latency ended with ${result}")
endif()
foreach(row "link-up callback to end of the apply wait +2 " "network found after resume to the apply +2 "
            "the same beside 1 event hop \\+ 1 thread start +2 " "VE7Stop during an apply wait +5 ")
  if(NOT output MATCHES "${row}[ 0-9.]+[0-9.]+-[0-9.]+")
    message(FATAL_ERROR "no table row matching '${row}'")
  endif()
endforeach()
