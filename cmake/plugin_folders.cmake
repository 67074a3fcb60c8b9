# Plug-in folders: every folder of utilities/, tools/ and examples/, and every
# other top-level folder that is not one of the tree's fixed parts, holding a
# CMakeLists.txt. Sorted, so the build does not depend on the file system's order.
set(KX_FIXED_PARTS arm bench build cmake docs examples framework fuzz host interpreter
    scripts shared tests tools utilities)

# A candidate folder with sources of its own but no CMakeLists.txt is a part
# whose build file went missing: stop, rather than build without it.
function(kx_plugin_folder_kept dir out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  file(GLOB sources ${PROJECT_SOURCE_DIR}/${dir}/*.c ${PROJECT_SOURCE_DIR}/${dir}/*.cpp
       ${PROJECT_SOURCE_DIR}/${dir}/*.S)
  if(sources)
    message(FATAL_ERROR "${dir}/ holds sources but no CMakeLists.txt, so its plug-in would "
                        "not be built; restore it (kx_add_plugin, docs/writing-a-plugin.md)")
  endif()
endfunction()

function(kx_plugin_folders out)
  set(dirs "")
  file(GLOB top LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  foreach(d ${top})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${d} AND NOT d IN_LIST KX_FIXED_PARTS
       AND NOT d MATCHES "^\\.")
      kx_plugin_folder_kept(${d} kept)
      if(kept)
        list(APPEND dirs ${d})
      endif()
    endif()
  endforeach()
  foreach(group utilities tools examples)
    file(GLOB sub LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${group}/*)
    foreach(d ${sub})
      if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${d})
        kx_plugin_folder_kept(${d} kept)
        if(kept)
          list(APPEND dirs ${d})
        endif()
      endif()
    endforeach()
  endforeach()
  list(SORT dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# Every CMakeLists.txt that declares a plug-in must have been read: one in a
# folder nobody adds (a part's new subfolder, say) stops configure.
function(kx_check_plugin_folders)
  get_property(read GLOBAL PROPERTY KX_PLUGIN_FOLDERS)
  file(GLOB top LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  set(lists "")
  foreach(d ${top})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${d} AND NOT d STREQUAL "build" AND NOT d MATCHES "^\\.")
      file(GLOB_RECURSE more RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${d}/CMakeLists.txt)
      list(APPEND lists ${more})
    endif()
  endforeach()
  foreach(f ${lists})
    # the camera build's own fixtures are not a desktop part
    if(f MATCHES "^tests/arm/fixtures/")
      continue()
    endif()
    file(STRINGS ${PROJECT_SOURCE_DIR}/${f} calls REGEX "^[ \t]*kx_add_plugin[ \t]*\\(")
    get_filename_component(dir ${PROJECT_SOURCE_DIR}/${f} DIRECTORY)
    if(calls AND NOT dir IN_LIST read)
      message(FATAL_ERROR "${f} declares a plug-in (kx_add_plugin) but no CMakeLists.txt adds its "
                          "folder; put it under utilities/, tools/ or examples/, or add_subdirectory it")
    endif()
  endforeach()
endfunction()
