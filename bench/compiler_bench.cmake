# snakelet against python3 and Lua 5.4: recursive calls, arithmetic, strings,
# dicts, sorting, method calls, floats, compiling the compiler, collector
# scaling, peak memory, start-up; every bar marked "met" or "NOT MET".
# `cmake --build <dir> --target bench_snakelet`
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(bench_snakelet
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/snakelet_vs_python_lua.py
          $<TARGET_FILE:snakelet_command>
  DEPENDS snakelet_command
  USES_TERMINAL)
add_dependencies(bench bench_snakelet)
