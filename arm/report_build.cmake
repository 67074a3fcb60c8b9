# Test arm.build: fails with the compiler's messages when the ARM build failed.
if(EXISTS ${BIN}/FAILED OR NOT EXISTS ${BIN}/build.log)
  if(EXISTS ${BIN}/build.log)
    file(READ ${BIN}/build.log log)
  else()
    set(log "no ARM build has run (build the desktop build first)")
  endif()
  message(FATAL_ERROR "ARM build failed:\n${log}")
endif()
