# Cross build for the camera's processor: ARM946E-S in ARM state, soft float,
# freestanding. Modules are relocatable objects; the compiler's helpers
# (soft-float, division) stay undefined and are resolved by the host firmware.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
find_program(CMAKE_LINKER arm-none-eabi-ld REQUIRED)
find_program(CMAKE_OBJCOPY arm-none-eabi-objcopy REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(KX_ARM_CPU_FLAGS "-mcpu=arm946e-s -marm -mfloat-abi=soft")
set(CMAKE_C_FLAGS_INIT "${KX_ARM_CPU_FLAGS} -ffreestanding")
set(CMAKE_CXX_FLAGS_INIT "${KX_ARM_CPU_FLAGS} -ffreestanding")
set(CMAKE_ASM_FLAGS_INIT "${KX_ARM_CPU_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
