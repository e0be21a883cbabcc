# Compiles SOURCE with the flags base hands to its users, once as written (must succeed) and once
# with -D${MACRO} (must fail with a diagnostic matching EXPECT). Run by ctest with cmake -P.
foreach(required CXX STANDARD SOURCE MACRO EXPECT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "compile_check.cmake needs -D${required}=...")
  endif()
endforeach()

set(flags ${STANDARD} -fsyntax-only)
foreach(directory IN LISTS INCLUDES)
  list(APPEND flags -I${directory})
endforeach()
list(APPEND flags ${OPTIONS})

execute_process(COMMAND ${CXX} ${flags} ${SOURCE} RESULT_VARIABLE clean_status
                OUTPUT_VARIABLE clean_output ERROR_VARIABLE clean_output TIMEOUT 120)
if(NOT clean_status EQUAL 0)
  message(FATAL_ERROR "the control build of ${SOURCE} failed, so the check proves nothing:\n${clean_output}")
endif()

execute_process(COMMAND ${CXX} ${flags} -D${MACRO} ${SOURCE} RESULT_VARIABLE bad_status
                OUTPUT_VARIABLE bad_output ERROR_VARIABLE bad_output TIMEOUT 120)
if(bad_status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} with ${MACRO} compiled, but it must not")
endif()
if(NOT bad_output MATCHES "${EXPECT}")
  message(FATAL_ERROR "${SOURCE} with ${MACRO} failed for another reason than '${EXPECT}':\n${bad_output}")
endif()
message(STATUS "${SOURCE}: compiles, and fails with ${MACRO} as it should")
