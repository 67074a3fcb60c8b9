# skyflash: per-frame analysis cost at the largest settings against plain pixel
# reads and a plain copy. `cmake --build <dir> --target bench_skyflash`
add_executable(skyflash_bench ${CMAKE_CURRENT_LIST_DIR}/skyflash_bench.cpp
  ${PROJECT_SOURCE_DIR}/skyflash/skyflash.cpp ${PROJECT_SOURCE_DIR}/tests/skyflash/fake_raw.cpp)
target_include_directories(skyflash_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/skyflash)
target_link_libraries(skyflash_bench PRIVATE kx_fake_host kx_raw)
add_custom_target(bench_skyflash COMMAND skyflash_bench USES_TERMINAL)
add_dependencies(bench bench_skyflash)
