# ARM bench: instructions the camera's processor spends on per-frame work, from
# the camera build's modules run by kxhost --cpu arm946 (in the benchmark's own
# process) on the emulated ARM946E-S. `cmake --build <dir> --target bench_arm`
add_executable(arm_budget ${CMAKE_CURRENT_LIST_DIR}/arm_budget.cpp)
target_include_directories(arm_budget PRIVATE ${PROJECT_SOURCE_DIR})
kxhost_link_executable(arm_budget)
target_compile_definitions(arm_budget PRIVATE KX_ARM_TARGET_DIR="${CMAKE_BINARY_DIR}/arm-target"
                                              KX_EXAMPLE_CARD="${PROJECT_SOURCE_DIR}/examples/card")
add_dependencies(arm_budget arm_build)
add_custom_target(bench_arm COMMAND arm_budget USES_TERMINAL)
add_dependencies(bench bench_arm)
