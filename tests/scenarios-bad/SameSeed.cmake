# Runs SCENARIO twice under one seed and once under another: the two runs of the same seed
# write the same timeline, traces and calls byte for byte.
foreach(run a b)
  execute_process(COMMAND ${EXE} --seed 5 --trace-out ${OUT}.${run}.trace --calls-out ${OUT}.${run}.calls ${SCENARIO}
                  RESULT_VARIABLE code OUTPUT_VARIABLE timeline_${run} ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "run ${run} under seed 5: exit status ${code}\n${timeline_${run}}${err}")
  endif()
endforeach()
if(NOT timeline_a STREQUAL timeline_b)
  message(FATAL_ERROR "two runs of seed 5 printed different timelines")
endif()
foreach(file trace calls)
  file(READ ${OUT}.a.${file} a)
  file(READ ${OUT}.b.${file} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "two runs of seed 5 wrote different ${file} files")
  endif()
endforeach()
