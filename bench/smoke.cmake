# The quick check of one benchmark executable (see bench/CMakeLists.txt): every
# benchmark in it once, on the small school, and a failure when the executable
# does not end well or any benchmark ends in an error.
#   cmake -DBENCH=<executable> -P smoke.cmake
if(NOT BENCH)
  message(FATAL_ERROR "BENCH names no benchmark executable")
endif()
execute_process(
  COMMAND "${BENCH}" --benchmark_min_time=0 --benchmark_format=json
  RESULT_VARIABLE exit_code
  OUTPUT_VARIABLE report
  ERROR_VARIABLE messages)
# Google Benchmark writes an error message only for a benchmark that failed.
string(REGEX MATCHALL "\"error_message\": \"[^\"]*\"" errors "${report}")
if(NOT exit_code EQUAL 0 OR errors)
  message("${report}")
  message("${messages}")
  foreach(error IN LISTS errors)
    message(SEND_ERROR "${error}")
  endforeach()
  message(FATAL_ERROR "${BENCH} ended with ${exit_code}")
endif()
string(REGEX MATCHALL "\"run_name\"" runs "${report}")
list(LENGTH runs run_count)
if(run_count EQUAL 0)
  message(FATAL_ERROR "${BENCH} ran no benchmark")
endif()
message(STATUS "${run_count} benchmark runs of ${BENCH} ended well")
