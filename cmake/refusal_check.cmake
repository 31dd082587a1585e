# Runs ORV_COMMAND and passes when it fails with output matching ORV_REFUSES (see orv_refusal_check).
execute_process(COMMAND ${ORV_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the compiler accepted the input; it should refuse it with: ${ORV_REFUSES}")
endif()
if(NOT out MATCHES "${ORV_REFUSES}")
  message(FATAL_ERROR "the compiler refused the input without saying: ${ORV_REFUSES}")
endif()
