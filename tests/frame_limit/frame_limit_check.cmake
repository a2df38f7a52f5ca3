# cmake -DTREE=<build tree> -DLIMIT=<bytes> -P frame_limit_check.cmake
# Builds the two probes of this folder in the tree: the fitting one must build, the planted
# one must fail, and for its frame (the compiler names the limit), not for another reason.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target q_frame_fits
                RESULT_VARIABLE fits OUTPUT_VARIABLE fits_out ERROR_VARIABLE fits_out)
if(NOT fits EQUAL 0)
  message(FATAL_ERROR "a frame under the limit did not build:\n${fits_out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target q_frame_planted
                RESULT_VARIABLE planted OUTPUT_VARIABLE planted_out ERROR_VARIABLE planted_out)
if(planted EQUAL 0)
  message(FATAL_ERROR "a 17-KiB frame built: the frame limit is not in force")
endif()
if(NOT planted_out MATCHES "frame size of [0-9]+ bytes is larger than ${LIMIT} bytes")
  message(FATAL_ERROR "the planted frame failed, but not for its size:\n${planted_out}")
endif()
message(STATUS "frame limit ${LIMIT}: the planted 17-KiB frame is refused, a 15-KiB one builds")
