# tcc.mo for the camera, in the ARM build (arm/target includes this through the
# desktop build's record arm-plugins/tcc.cmake, which sets KX_TCC_SRC, the patched
# TinyCC source). TinyCC is compiled with the cross compiler as an ARM compiler,
# its C library names are renamed to the host glue, and the relocatable object
# keeps exactly the eight functions the runner calls as its global symbols; every
# other undefined symbol is a host export (checked by kxmodcheck --object).
set(tcc_dir ${KX_ROOT}/tcc)
file(GLOB tcc_own_headers CONFIGURE_DEPENDS ${tcc_dir}/include/*.h)
set(tcc_headers ${KX_TCC_SRC}/include/stddef.h ${KX_TCC_SRC}/include/stdarg.h
    ${KX_TCC_SRC}/include/stdbool.h ${KX_TCC_SRC}/include/float.h ${KX_TCC_SRC}/include/stdalign.h
    ${KX_TCC_SRC}/include/stdnoreturn.h ${KX_TCC_SRC}/include/varargs.h ${tcc_own_headers})
string(REPLACE ";" "|" tcc_headers_arg "${tcc_headers}")
set(tcc_headers_cpp ${CMAKE_CURRENT_BINARY_DIR}/tcc_headers.cpp)
add_custom_command(
  OUTPUT ${tcc_headers_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUT=${tcc_headers_cpp} -DHEADERS=${tcc_headers_arg}
          -P ${tcc_dir}/embed_headers.cmake
  DEPENDS ${tcc_headers} ${tcc_dir}/embed_headers.cmake
  COMMENT "Building the headers into the ARM tcc.mo" VERBATIM)

# TinyCC itself: its own code, compiled as it is (no warnings of ours).
add_library(tcc_arm_objs OBJECT ${KX_TCC_SRC}/libtcc.c)
target_include_directories(tcc_arm_objs BEFORE PRIVATE ${tcc_dir}/arm ${KX_TCC_SRC})
target_compile_options(tcc_arm_objs PRIVATE -Os -g -w -fno-strict-aliasing -fno-common
  -fno-unwind-tables -fno-asynchronous-unwind-tables)
target_compile_definitions(tcc_arm_objs PRIVATE ONE_SOURCE=1)

add_library(tcc_arm_host_objs OBJECT ${tcc_dir}/tcc_host.cpp ${tcc_dir}/tcc_host_arm.cpp ${tcc_headers_cpp})
target_include_directories(tcc_arm_host_objs PRIVATE ${KX_ROOT})
target_compile_options(tcc_arm_host_objs PRIVATE ${KX_ARM_PLUGIN_FLAGS} ${KX_ARM_PLUGIN_CXX_FLAGS})
target_compile_definitions(tcc_arm_host_objs PRIVATE KX_ARM_MODULE=1)

set(tcc_o ${CMAKE_CURRENT_BINARY_DIR}/libtcc-arm.o)
set(tcc_ro ${CMAKE_CURRENT_BINARY_DIR}/tcc-arm.ro)
set(tcc_mo ${KX_MODULE_DIR}/tcc.mo)
set(tcc_keep ${CMAKE_CURRENT_BINARY_DIR}/tcc-exports.txt)
file(WRITE ${tcc_keep} "tcc_new\ntcc_delete\ntcc_set_options\ntcc_set_output_type\ntcc_add_file\n"
                       "tcc_add_symbol\ntcc_relocate\ntcc_get_symbol\n")
add_custom_command(
  OUTPUT ${tcc_mo} ${tcc_mo}.debug
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_MODULE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:tcc_arm_objs> ${tcc_o}
  COMMAND ${CMAKE_OBJCOPY} --redefine-syms=${tcc_dir}/renames.txt --redefine-syms=${tcc_dir}/arm/renames.txt ${tcc_o}
  COMMAND ${CMAKE_LINKER} -r -o ${tcc_ro} ${tcc_o} $<TARGET_OBJECTS:tcc_arm_host_objs>
  COMMAND ${CMAKE_OBJCOPY} --keep-global-symbols=${tcc_keep} ${tcc_ro}
  COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DLINKED=${tcc_ro} -DMODULE=${tcc_mo}
          -P ${KX_FRAMEWORK_DIR}/split_debug.cmake
  DEPENDS $<TARGET_OBJECTS:tcc_arm_objs> $<TARGET_OBJECTS:tcc_arm_host_objs>
          ${tcc_dir}/renames.txt ${tcc_dir}/arm/renames.txt ${KX_FRAMEWORK_DIR}/split_debug.cmake
  COMMAND_EXPAND_LISTS
  COMMENT "Linking ARM module tcc.mo")
add_custom_target(tcc ALL DEPENDS ${tcc_mo})
