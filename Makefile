# Thin wrapper over CMake.
#   make        build the game (build/blockfall)
#   make run    build and start the game
#   make test   build and run every test
#   make bench  build and run the benchmarks
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

run: all
	./$(BUILD)/blockfall

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The benchmarks take about three minutes; BENCH_QUICK=1 makes a rougher, shorter run.
bench: all
	./$(BUILD)/bench/blockfall_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

.PHONY: all run test bench format clean
