# One ctest fuzz campaign: a fresh working corpus in the build tree (so every run starts
# from the committed seeds alone and the sources are never written), then the fuzzer.
# Crash, leak and time-out inputs land in WORK/artifacts/.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
execute_process(COMMAND ${FUZZER} ${OPTIONS} -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${SEEDS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fuzzer failed (${result}); reproducer in ${WORK}/artifacts/")
endif()
