# Module records: the checker, the ARM processor's linker and kxhost on the same broken modules.
# The record fixtures of tests/arm/fixtures are built here for the desktop too
# (the camera build makes their ARM modules).
set(KX_PARITY_MODULES ${CMAKE_CURRENT_BINARY_DIR}/modules)
set(KX_MODULE_DIR ${KX_PARITY_MODULES})
set(parity_fixtures bad_tag name_mismatch no_terminator cbr_code handler_name param_name param_type
    prop_block config_default config_section no_info string_key cbr_null_handler config_name
    strings_null_key string_name cbr_many typo config_unlisted config_nolist prop_unlisted wrongkind
    wrongkind_params)
set(parity_targets "")
foreach(fixture ${parity_fixtures})
  kx_add_plugin(parity_${fixture} SOURCES ${PROJECT_SOURCE_DIR}/tests/arm/fixtures/${fixture}.cpp
                OUTPUT ${fixture}.mo)
  list(APPEND parity_targets parity_${fixture})
endforeach()

add_executable(parity_records_tests records_test.cpp)
target_link_libraries(parity_records_tests PRIVATE kx_modcheck kx_arm_emulator GTest::gtest_main)
target_compile_definitions(parity_records_tests PRIVATE
  KX_ARM_FIXTURES="${CMAKE_BINARY_DIR}/arm-target/fixtures"
  KX_DESKTOP_FIXTURES="${KX_PARITY_MODULES}"
  KX_ARM_FIRMWARE="${CMAKE_BINARY_DIR}/arm-target/firmware/kxfirm.elf"
  KX_EXPORTS_DIR="${PROJECT_SOURCE_DIR}/framework/exports"
  KX_KXHOST="$<TARGET_FILE:kxhost>")
add_dependencies(parity_records_tests arm_build kxhost ${parity_targets})
kx_add_gtest(parity_records_tests)
