# snakelet against python3 and Lua 5.4 on the kit of snakelet_vs_programs/
# (calls, numbers, strings, dicts, lists, methods, garbage, exceptions), the
# compiler compiling itself, collector scaling, peak memory, start-up; every
# bar marked "MET" or "NOT MET".
# `cmake --build <dir> --target bench_snakelet`
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(bench_snakelet
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/snakelet_vs_python_lua.py
          $<TARGET_FILE:snakelet_command>
  DEPENDS snakelet_command
  USES_TERMINAL)
add_dependencies(bench bench_snakelet)
