# Splits a linked camera module: MODULE.debug keeps the debug information (the
# sections' contents stay in MODULE), MODULE is LINKED without it plus a link
# naming MODULE.debug, so a debugger finds the file beside the module and the
# module on the card stays as small as a build without -g.
#   cmake -DOBJCOPY=... -DLINKED=name.ro -DMODULE=name.mo -P split_debug.cmake
foreach(v OBJCOPY LINKED MODULE)
  if(NOT ${v})
    message(FATAL_ERROR "split_debug.cmake: ${v} is not set")
  endif()
endforeach()
get_filename_component(dir ${MODULE} DIRECTORY)
get_filename_component(debug_name ${MODULE}.debug NAME)
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${LINKED} ${MODULE}.debug COMMAND_ERROR_IS_FATAL ANY)
# --add-gnu-debuglink reads the file it names (for its checksum) from the working folder.
execute_process(COMMAND ${OBJCOPY} --strip-debug --add-gnu-debuglink=${debug_name} ${LINKED} ${MODULE}
                WORKING_DIRECTORY ${dir} COMMAND_ERROR_IS_FATAL ANY)
