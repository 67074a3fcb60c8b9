# kx_add_plugin(<name> SOURCES <files...> [OUTPUT <file name>])
#
# Builds a desktop module: the sources are compiled freestanding and position
# independent, combined into one relocatable object, the C library names that have
# a host meaning are renamed to the host's own (framework/desktop_renames.txt), and
# the result is linked into <build>/modules/<name>.mo without any library, so every
# undefined symbol is resolved against the host at load time.
set(KX_FRAMEWORK_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KX_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
set(KX_PLUGIN_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
    -nostdinc++ -fPIC -fno-plt)

function(kx_add_plugin name)
  cmake_parse_arguments(P "" "OUTPUT" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  if(NOT P_OUTPUT)
    set(P_OUTPUT ${name}.mo)
  endif()
  add_library(${name}_objs OBJECT ${P_SOURCES})
  target_compile_options(${name}_objs PRIVATE ${KX_PLUGIN_FLAGS})
  target_include_directories(${name}_objs PRIVATE ${PROJECT_SOURCE_DIR} ${P_INCLUDES})
  target_compile_definitions(${name}_objs PRIVATE KX_DESKTOP_MODULE=1 ${P_DEFINES})
  set_target_properties(${name}_objs PROPERTIES POSITION_INDEPENDENT_CODE ON)

  set(ro ${CMAKE_CURRENT_BINARY_DIR}/${name}.ro)
  set(mo ${KX_MODULE_DIR}/${P_OUTPUT})
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_MODULE_DIR}
    COMMAND ${CMAKE_LINKER} -r -o ${ro} $<TARGET_OBJECTS:${name}_objs>
    COMMAND ${CMAKE_OBJCOPY} --redefine-syms=${KX_FRAMEWORK_DIR}/desktop_renames.txt ${ro}
    COMMAND ${CMAKE_CXX_COMPILER} -shared -nostdlib ${KX_SANITIZER_LINK_FLAGS} -o ${mo} ${ro}
    DEPENDS $<TARGET_OBJECTS:${name}_objs> ${KX_FRAMEWORK_DIR}/desktop_renames.txt
    COMMAND_EXPAND_LISTS
    COMMENT "Linking module ${P_OUTPUT}")
  add_custom_target(${name} ALL DEPENDS ${mo})
  set_property(GLOBAL APPEND PROPERTY KX_MODULES ${mo})
endfunction()
