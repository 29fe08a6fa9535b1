# Thin wrapper over CMake.
#   make        build the game (build/blockfall), and nothing else
#   make run    build and start the game
#   make test   build and run every test
#   make bench  build and run the benchmarks
#   make install / make uninstall, make package, make windows / make windows-check /
#   make windows-package: see their sections below
# Playing needs a C++17 compiler, make and CMake; the tests and the benchmarks need more
# (GoogleTest, tmux, valgrind, ncurses). Each command says what is missing and, on Debian
# and Ubuntu, installs it when it can (tools/require-packages).
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# What each command needs, as Debian's packages (and, where one shows it, a command).
BUILD_NEEDS = g++:c++ make:make cmake:cmake
TEST_NEEDS = $(BUILD_NEEDS) libgtest-dev libgmock-dev tmux:tmux valgrind:valgrind
BENCH_NEEDS = $(BUILD_NEEDS) libncurses-dev

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target blockfall -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	@tools/require-packages $(BUILD_NEEDS)
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

run: all
	./$(BUILD)/blockfall

# The tests and the benchmarks configure again, so that CMake finds what was just installed.
test:
	@tools/require-packages $(TEST_NEEDS)
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The benchmarks take about three minutes; BENCH_QUICK=1 makes a rougher, shorter run.
bench:
	@tools/require-packages $(BENCH_NEEDS)
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/bench/blockfall_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

.PHONY: all run test bench format clean

# Windows, cross-compiled with mingw-w64 (Debian: g++-mingw-w64-x86-64) in its own build directory.
#   make windows        build build-windows/blockfall.exe
#   make windows-check  check it, and play it under Wine against the POSIX build
WINDOWS_BUILD ?= build-windows
WINDOWS_TOOLCHAIN = $(CURDIR)/cmake/mingw-w64-x86_64.cmake

windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(WINDOWS_TOOLCHAIN) \
		-DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Checks the Windows build: a console program that needs no DLL beyond Windows' own; whole
# games played on it under Wine by keys alone, every screen checked cell by cell, and its
# start screen and panel compared with the POSIX build's; and deliberately broken builds
# (made in $(WINDOWS_BUILD)/tests from altered copies of one source file each) that must
# fail those games. Needs Debian's wine, tmux and python3; takes about two minutes.
windows-check: all windows
	cmake --build $(BUILD) --target console_cells -j $(JOBS)
	cmake -S tests/windows -B $(WINDOWS_BUILD)/tests -DCMAKE_TOOLCHAIN_FILE=$(WINDOWS_TOOLCHAIN)
	cmake --build $(WINDOWS_BUILD)/tests -j $(JOBS)
	tests/windows/check_exe.sh $(WINDOWS_BUILD)/blockfall.exe
	python3 tests/windows/wine_games.py --posix $(BUILD)/blockfall --cells $(BUILD)/tests/console_cells \
		--exe $(WINDOWS_BUILD)/blockfall.exe \
		--driver $(WINDOWS_BUILD)/tests/console_driver.exe --broken $(WINDOWS_BUILD)/tests/broken.tsv \
		--workdir $(WINDOWS_BUILD)/wine-games

.PHONY: windows windows-check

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

# Packages, version as in CMakeLists.txt's project().
#   make package          build/blockfall_<version>_<arch>.deb, a Debian package: the game in
#                         /usr/games, its manual page, copyright and changelog; Depends worked
#                         out by dpkg-shlibdeps. Installs Debian's dpkg-dev when it is missing.
#   make windows-package  build-windows/blockfall-<version>-win64.zip: blockfall.exe and
#                         README.txt, its contents checked (tests/windows/check_zip.py)
package: $(BUILD)/CMakeCache.txt
	tools/require-packages dpkg-dev binutils gzip
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --build $(BUILD) --target package

windows-package: windows
	tools/require-packages python3
	cmake --build $(WINDOWS_BUILD) --target package
	python3 tests/windows/check_zip.py $(WINDOWS_BUILD)

.PHONY: package windows-package
