# kx_add_plugin(<name> SOURCES <files...> [OUTPUT <file name>]
#               [ARM_SOURCES <files...>] [ARM_ONLY])
#
# Builds a desktop module: the sources are compiled freestanding and position
# independent, combined into one relocatable object, the C library names that have
# a host meaning are renamed to the host's own (framework/desktop_renames.txt), and
# the result is linked into <build>/modules/<name>.mo without any library, so every
# undefined symbol is resolved against the host at load time.
#
# The same call also declares the camera module: the ARM build (arm/) reads a
# record of every plug-in (sources, include folders, definitions as the target has
# them at generate time) and builds <build>/arm-target/modules/<name>.mo with the ARM
# toolchain, `ld -r` only, no renames. ARM_SOURCES are compiled only there
# (assembly, say); ARM_ONLY plug-ins get no desktop module at all. Under the ARM
# toolchain (CMAKE_SYSTEM_PROCESSOR arm) this function builds the ARM module.
set(KX_FRAMEWORK_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(KX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(KX_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
# Menu entries and records are designated initialisers naming only the words they
# set; the others are zero by definition, which is what the host expects.
set(KX_PLUGIN_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
    -nostdinc++ -fPIC -fno-plt -Wno-missing-field-initializers)

function(kx_add_plugin name)
  cmake_parse_arguments(P "ARM_ONLY" "OUTPUT;SOURCE_DIR;BINARY_DIR"
                        "SOURCES;ARM_SOURCES;INCLUDES;DEFINES" ${ARGN})
  if(NOT P_OUTPUT)
    set(P_OUTPUT ${name}.mo)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
    _kx_add_arm_plugin()
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KX_PLUGIN_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
  _kx_record_arm_plugin()
  if(P_ARM_ONLY)
    return()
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

# -- the camera build ------------------------------------------------------------
# The camera's first 4 KB (vectors, interrupt slots) is real memory, so no address
# counts as "null plus an offset" (min-pagesize=0).
# -g: the debug information goes into <module>.mo.debug beside the module
# (split_debug.cmake); the module itself carries none, and -g changes no code.
# No partial inlining: a function split in two and its part inlined back is two
# places for gdb, so "break FUNCTION" would stop twice in one call.
set(KX_ARM_PLUGIN_FLAGS -g -fno-partial-inlining -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables
    -fno-common -fno-threadsafe-statics -fno-use-cxa-atexit -Wno-missing-field-initializers
    --param=min-pagesize=0)
set(KX_ARM_PLUGIN_CXX_FLAGS -fno-rtti -nostdinc++)

# Writes the plug-in's record for the ARM build (a macro: sees the caller's P_*).
# Modules under tests/ are the desktop tests' own fixtures, not camera modules.
macro(_kx_record_arm_plugin)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${KX_SOURCE_ROOT}/tests/" _kx_in_tests)
  if(NOT _kx_in_tests EQUAL 0)
    set_property(GLOBAL APPEND PROPERTY KX_PLUGIN_NAMES ${name})
    set_property(GLOBAL PROPERTY KX_PLUGIN_OUTPUT_${name} ${P_OUTPUT})
    set_property(GLOBAL PROPERTY KX_PLUGIN_ARM_ONLY_${name} ${P_ARM_ONLY})
    if(P_ARM_ONLY)
      set(_kx_objs_sources "${P_SOURCES}")
      set(_kx_objs_includes "${P_INCLUDES}")
      set(_kx_objs_defines "${P_DEFINES}")
    else()
      set(_kx_objs_sources "$<TARGET_PROPERTY:${name}_objs,SOURCES>")
      set(_kx_objs_includes "$<TARGET_PROPERTY:${name}_objs,INCLUDE_DIRECTORIES>")
      set(_kx_objs_defines "$<TARGET_PROPERTY:${name}_objs,COMPILE_DEFINITIONS>")
    endif()
    # Each value is a bracket argument so quotes and spaces survive.
    set(_kx_sep "]=] [=[")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/arm-plugins/${name}.cmake CONTENT
"kx_add_plugin(${name} OUTPUT [=[${P_OUTPUT}]=]
  SOURCE_DIR [=[${CMAKE_CURRENT_SOURCE_DIR}]=]
  BINARY_DIR [=[${CMAKE_CURRENT_BINARY_DIR}]=]
  SOURCES [=[$<JOIN:${_kx_objs_sources},${_kx_sep}>]=] [=[$<JOIN:${P_ARM_SOURCES},${_kx_sep}>]=]
  INCLUDES [=[$<JOIN:${_kx_objs_includes},${_kx_sep}>]=]
  DEFINES [=[$<JOIN:${_kx_objs_defines},${_kx_sep}>]=])
")
  endif()
endmacro()

macro(_kx_add_arm_plugin)
  if(NOT P_SOURCE_DIR)
    set(P_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT P_BINARY_DIR)
    set(P_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(_kx_srcs "")
  foreach(src ${P_SOURCES} ${P_ARM_SOURCES})
    if(src STREQUAL "")
      continue()
    elseif(IS_ABSOLUTE "${src}")
      list(APPEND _kx_srcs "${src}")
    elseif(EXISTS "${P_SOURCE_DIR}/${src}")
      list(APPEND _kx_srcs "${P_SOURCE_DIR}/${src}")
    else()  # generated by the desktop build
      list(APPEND _kx_srcs "${P_BINARY_DIR}/${src}")
    endif()
  endforeach()
  list(FILTER _kx_srcs EXCLUDE REGEX "\\.(h|hpp|inc|txt|py)$")
  set(_kx_defs "")
  foreach(def ${P_DEFINES})
    if(NOT def STREQUAL "" AND NOT def MATCHES "^KX_DESKTOP_MODULE(=|$)")
      list(APPEND _kx_defs "${def}")
    endif()
  endforeach()
  list(FILTER P_INCLUDES EXCLUDE REGEX "^$")
  add_library(${name}_objs OBJECT ${_kx_srcs})
  target_compile_options(${name}_objs PRIVATE ${KX_ARM_PLUGIN_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:${KX_ARM_PLUGIN_CXX_FLAGS}>)
  target_include_directories(${name}_objs PRIVATE ${KX_SOURCE_ROOT} ${P_INCLUDES})
  target_compile_definitions(${name}_objs PRIVATE KX_ARM_MODULE=1 ${_kx_defs})
  set(mo ${KX_MODULE_DIR}/${P_OUTPUT})
  set(ro ${P_BINARY_DIR}/${name}-arm.ro)
  add_custom_command(
    OUTPUT ${mo} ${mo}.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_MODULE_DIR}
    COMMAND ${CMAKE_LINKER} -r -o ${ro} $<TARGET_OBJECTS:${name}_objs>
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DLINKED=${ro} -DMODULE=${mo}
            -P ${KX_FRAMEWORK_DIR}/split_debug.cmake
    DEPENDS $<TARGET_OBJECTS:${name}_objs> ${KX_FRAMEWORK_DIR}/split_debug.cmake
    COMMAND_EXPAND_LISTS
    COMMENT "Linking ARM module ${P_OUTPUT}")
  add_custom_target(${name} ALL DEPENDS ${mo})
  set_property(GLOBAL APPEND PROPERTY KX_MODULES ${mo})
endmacro()
