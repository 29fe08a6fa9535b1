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

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

.PHONY: all run test format clean

# Installation: the game in $(PREFIX)/bin, its manual page in $(PREFIX)/share/man/man6.
#   make install [PREFIX=/usr/local] [DESTDIR=/staging/root]
#   make uninstall   removes what the last install from this build put there, and the
#                    directories it created (CMake's install_manifest.txt lists the files)
PREFIX ?= /usr/local

install: all
	DESTDIR="$(abspath $(DESTDIR))" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	cmake -DBLOCKFALL_BUILD_DIR="$(abspath $(BUILD))" -P cmake/uninstall.cmake

.PHONY: install uninstall
