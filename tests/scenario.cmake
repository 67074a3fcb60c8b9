# Scenario tests: tests/run_scenario.sh builds a fresh card and runs kxhost on it.
#
# kx_add_scenario_test(NAME test SCENARIO file   the test is <folder prefix>.<test>
#   [WORKDIR dir]            default <current binary dir>/scenario-<scenario file stem>
#   [CARD dir]               start the card as a copy of dir
#   [MODULES mo...]          into KX/MODULES
#   [COPY src dest ...]      pairs copied into the card (dest ending in / is a folder)
#   [SCENARIO_SCRIPT dest]   the scenario's .py beside it becomes dest in the card
#   [TIME_SCALE n]           default 100
#   [HOST_OPTIONS opt...]    more kxhost options
#   [CHECK_OUTPUT]           check the scenario's "# output:" lines
#   [EXPECT_FAILURE text]    kxhost must exit 1 printing text
#   [AFTER cmd arg...]       run "cmd arg... WORKDIR" after a good run
#   [OPTIONS opt...]         more run_scenario.sh options, as they are
#   [NATIVE_ONLY reason])    no <test>.arm946 twin (see below)
# A scenario whose modules are all plug-ins (KX_MODULE_DIR) also runs with the
# camera build of each on the emulated ARM946E-S: <test>.arm946 (kxhost --cpu
# arm946, in WORKDIR.arm946), unless NATIVE_ONLY names why it cannot or its
# HOST_OPTIONS choose a --cpu.
function(kx_add_scenario_test)
  cmake_parse_arguments(PARSE_ARGV 0 S "CHECK_OUTPUT"
    "NAME;SCENARIO;WORKDIR;CARD;SCENARIO_SCRIPT;TIME_SCALE;EXPECT_FAILURE;NATIVE_ONLY"
    "MODULES;COPY;HOST_OPTIONS;AFTER;OPTIONS")
  if(NOT S_NAME OR NOT S_SCENARIO)
    message(FATAL_ERROR "kx_add_scenario_test needs NAME and SCENARIO")
  endif()
  if(S_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kx_add_scenario_test ${S_NAME}: unknown arguments ${S_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT S_WORKDIR)
    get_filename_component(stem ${S_SCENARIO} NAME_WE)
    set(S_WORKDIR ${CMAKE_CURRENT_BINARY_DIR}/scenario-${stem})
  endif()
  if(NOT S_TIME_SCALE)
    set(S_TIME_SCALE 100)
  endif()
  set(args --time-scale ${S_TIME_SCALE})
  if(S_CARD)
    list(APPEND args --card ${S_CARD})
  endif()
  foreach(mo IN LISTS S_MODULES)
    list(APPEND args --module ${mo})
  endforeach()
  list(LENGTH S_COPY ncopy)
  math(EXPR odd "${ncopy} % 2")
  if(odd)
    message(FATAL_ERROR "kx_add_scenario_test ${S_NAME}: COPY takes pairs of SRC DEST")
  endif()
  while(S_COPY)
    list(POP_FRONT S_COPY src dest)
    list(APPEND args --copy ${src} ${dest})
  endwhile()
  if(S_SCENARIO_SCRIPT)
    list(APPEND args --scenario-script ${S_SCENARIO_SCRIPT})
  endif()
  foreach(opt IN LISTS S_HOST_OPTIONS)
    list(APPEND args --host-option ${opt})
  endforeach()
  if(S_CHECK_OUTPUT)
    list(APPEND args --check-output)
  endif()
  if(DEFINED S_EXPECT_FAILURE)
    list(APPEND args --expect-failure ${S_EXPECT_FAILURE})
  endif()
  list(APPEND args ${S_OPTIONS})
  if(S_AFTER)
    list(APPEND args --after ${S_AFTER})
  endif()
  kx_add_test(${S_NAME}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/run_scenario.sh $<TARGET_FILE:kxhost> ${S_SCENARIO} ${S_WORKDIR}
                   ${args})
  set(plugins_only TRUE)
  foreach(mo IN LISTS S_MODULES)
    string(FIND "${mo}" "${KX_MODULE_DIR}/" at)
    if(NOT at EQUAL 0)
      set(plugins_only FALSE)
    endif()
  endforeach()
  # A test that picks its processor itself has no twin.
  if("--cpu" IN_LIST S_HOST_OPTIONS)
    set(plugins_only FALSE)
  endif()
  if(S_MODULES AND plugins_only AND NOT S_NATIVE_ONLY)
    kx_add_test(${S_NAME}.arm946
             COMMAND ${PROJECT_SOURCE_DIR}/tests/run_scenario.sh $<TARGET_FILE:kxhost> ${S_SCENARIO} ${S_WORKDIR}.arm946
                     --host-option --cpu --host-option arm946 ${args})
  endif()
endfunction()

# kx_add_scenario_tests([PREFIX prefix] [DIR dir] <kx_add_scenario_test arguments but NAME, SCENARIO>)
# One test <folder prefix>.<prefix>.<stem> per dir/*.scn (prefix defaults to
# scenario, dir to scenarios/).
function(kx_add_scenario_tests)
  cmake_parse_arguments(PARSE_ARGV 0 G "" "PREFIX;DIR" "")
  if(NOT G_PREFIX)
    set(G_PREFIX scenario)
  endif()
  if(NOT G_DIR)
    set(G_DIR ${CMAKE_CURRENT_SOURCE_DIR}/scenarios)
  endif()
  file(GLOB scenarios CONFIGURE_DEPENDS ${G_DIR}/*.scn)
  foreach(scn IN LISTS scenarios)
    get_filename_component(n ${scn} NAME_WE)
    kx_add_scenario_test(NAME ${G_PREFIX}.${n} SCENARIO ${scn} ${G_UNPARSED_ARGUMENTS})
  endforeach()
endfunction()
