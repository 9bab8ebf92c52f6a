# cmake -DNM=<nm> -DLIBRARY=<binary> -DPRESENT=<text> -DABSENT=<text> -P CheckLeftOut.cmake
# Fails when the binary's symbol table names ABSENT (code that only tests may
# link), or does not name PRESENT (proof that there is a table to read).
execute_process(COMMAND "${NM}" --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(FIND "${symbols}" "${PRESENT}" present)
if(present EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} has no symbol ${PRESENT}: nothing to check against")
endif()
string(FIND "${symbols}" "${ABSENT}" absent)
if(NOT absent EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} holds ${ABSENT}, which only tests and benchmarks use")
endif()
message(STATUS "${LIBRARY}: ${PRESENT} in, ${ABSENT} out")
