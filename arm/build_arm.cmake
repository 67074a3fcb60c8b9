# Configures (once) and builds the camera build in BIN. Runs as part of the
# desktop build. A plug-in that does not build for ARM does not stop the desktop
# build: the log goes to BIN/build.log, BIN/FAILED marks the failure, and the ARM
# tests (arm.build, the per-module checks) fail with the compiler's messages.
set(log ${BIN}/build.log)
file(MAKE_DIRECTORY ${BIN})
set(out "")
set(rc 0)
if(NOT EXISTS ${BIN}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SRC}/arm/target -B ${BIN} -G ${GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${SRC}/arm/toolchain-arm946.cmake
            -DCMAKE_BUILD_TYPE=Release -DKX_ARM_RECORDS=${RECORDS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
endif()
if(rc EQUAL 0)
  set(keep_going "")
  if(GENERATOR STREQUAL "Ninja")
    set(keep_going -- -k 0)
  elseif(GENERATOR MATCHES "Makefiles")
    set(keep_going -- -k)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} ${keep_going}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE build_out ERROR_VARIABLE build_out)
  string(APPEND out "${build_out}")
endif()
file(WRITE ${log} "${out}")
if(rc EQUAL 0)
  file(REMOVE ${BIN}/FAILED)
else()
  file(WRITE ${BIN}/FAILED "see build.log\n")
  string(REGEX MATCHALL "[^\n]*(error|Error)[^\n]*" errors "${out}")
  list(JOIN errors "\n" errors)
  message(WARNING "ARM build failed (${log}); the arm.* tests report it:\n${errors}")
endif()
