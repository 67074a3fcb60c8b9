# The two commands: `make demo` and `make test`. Everything else is optional.
JOBS ?= $(shell nproc)
BUILD := build
CMAKE_FLAGS ?=
# make demo CPU=arm946: the camera build of every plug-in on the emulated ARM946E-S.
CPU ?= native

.PHONY: all setup build build-asan demo test test-release test-asan bench fuzz soak clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)

build-asan: setup
	@cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

demo: build
	@KX_DEMO_CPU=$(CPU) scripts/demo.sh $(BUILD)/release

test-release: build
	@ctest --test-dir $(BUILD)/release --output-on-failure -j $(JOBS)

test-asan: build-asan
	@ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS)

test: test-release test-asan

# libFuzzer targets of the snakelet compiler (clang); how to run them: README.
fuzz: setup
	@cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DKX_FUZZ=ON \
		"-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_targets

# Benchmarks, run on demand; each prints its ratios against its peers.
bench: build
	@cmake --build $(BUILD)/release --target bench

# Soak runs, too long for the suite: kxhost on 1,500 damaged desktop modules.
soak: build
	@cmake --build $(BUILD)/release --target soak_mutated_modules

clean:
	rm -rf $(BUILD)
