# script: compile-and-link time of the runner (tcc.mo through the fake host) for a
# 300-line script, against the `tcc` command compiling the same file to memory
# (`tcc -run`, main returns at once). `cmake --build <dir> --target bench_script_compile`
if(KX_HAVE_TCC)
  add_executable(script_compile_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/script_compile.cpp
    ${PROJECT_SOURCE_DIR}/tests/script/fake_host.cpp ${KX_SCRIPT_SOURCES})
  target_include_directories(script_compile_bench PRIVATE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/tests/script)
  target_link_libraries(script_compile_bench PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(script_compile_bench PRIVATE KX_TCC_MODULE="${KX_TCC_MODULE}")
  set_target_properties(script_compile_bench PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(script_compile_bench tcc)
  add_custom_target(bench_script_compile COMMAND script_compile_bench USES_TERMINAL)
  add_dependencies(bench bench_script_compile)
endif()

# The same on the camera: instructions of compiling and linking HELLO.C and
# BOXES.C with the ARM builds, run by kxhost --cpu arm946.
if(KX_HAVE_TCC)
  add_executable(script_arm_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/script_arm.cpp)
  target_include_directories(script_arm_bench PRIVATE ${PROJECT_SOURCE_DIR})
  kxhost_link_executable(script_arm_bench)
  target_compile_definitions(script_arm_bench PRIVATE KX_ARM_TARGET_DIR="${CMAKE_BINARY_DIR}/arm-target"
    KX_EXAMPLE_SCRIPTS="${PROJECT_SOURCE_DIR}/examples/card/KX/SCRIPTS")
  add_dependencies(script_arm_bench arm_build)
  add_custom_target(bench_script_arm COMMAND script_arm_bench USES_TERMINAL)
  add_dependencies(bench bench_script_arm)
endif()
