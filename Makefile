# Thin wrapper over CMake, for GNU make (FreeBSD's and OpenBSD's own make refuse it: use
# gmake there).
#   make        build the game (build/blockfall), and nothing else
#   make run    build and start the game
#   make test   build and run every test
#   make bench  build and run the benchmarks
#   make install / make uninstall, make package / make source-package, make windows /
#   make windows-check / make windows-package: see their sections below
# Playing needs a C++17 compiler, make and CMake; the tests and the benchmarks need more
# (GoogleTest, tmux, mosh, valgrind, ncurses, S-Lang, Debian's packaging tools). Each command
# says what is missing and, on Debian and Ubuntu, installs it when it can (tools/require-packages).
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# What each command needs, as Debian's packages (PACKAGE:COMMAND counts as there wherever
# COMMAND is; a bare PACKAGE is asked for on Debian and Ubuntu only). --build-depends adds
# debian/control's Build-Depends, for the Debian packages that the tests make and lint.
BUILD_NEEDS = $(COMPILER_NEEDS) make:make cmake:cmake
TEST_NEEDS = --build-depends $(BUILD_NEEDS) libgtest-dev libgmock-dev tmux:tmux mosh:mosh-server \
	valgrind:valgrind man-db dpkg-dev lintian desktop-file-utils appstream ncurses-term
BENCH_NEEDS = $(BUILD_NEEDS) libncurses-dev libslang2-dev
# CI also checks the format, builds everything with clang, builds the funopen variant and
# lints the manual page. (make test reads the whole terminfo database of the machine: with
# ncurses-term, some 2,800 entries instead of ncurses-base's 45.)
CI_NEEDS = $(TEST_NEEDS) clang:clang++ clang-format libbsd-dev groff-base mandoc

# The compiler: the system's c++, or the one named on the command line or in the
# environment (make CXX=clang++). A build directory configured with another compiler is
# configured afresh for the one named (CMake can't change a configured tree's compiler).
ifneq ($(filter environment command line,$(origin CXX)),)
COMPILER_NEEDS = $(if $(findstring clang,$(notdir $(CXX))),clang,g++):$(CXX)
CONFIGURE_ARGS = -DCMAKE_CXX_COMPILER=$(CXX)
else
COMPILER_NEEDS = g++:c++
CONFIGURE_ARGS =
endif

# Before a configure: forgets a configuration made with a compiler other than the one named.
forget_other_compiler = @if [ -n "$(CONFIGURE_ARGS)" ] && [ -f $(BUILD)/CMakeCache.txt ]; then \
	was=$$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' $(BUILD)/CMakeCache.txt); \
	if [ "$$(realpath "$$(command -v "$$was")" 2>/dev/null)" != \
	     "$$(realpath "$$(command -v $(CXX))" 2>/dev/null)" ]; then \
		echo "blockfall: $(BUILD) was configured with $$was: configuring it afresh for $(CXX)"; \
		rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles; \
	fi; \
	fi
# Configures the build directory; a configure that fails leaves no cache behind, so the
# next make configures again rather than building on a half-made tree.
configure = cmake -S . -B $(BUILD) $(CONFIGURE_ARGS) $(CMAKE_ARGS) || \
	{ rm -f $(BUILD)/CMakeCache.txt; exit 1; }

all:
	$(forget_other_compiler)
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then tools/require-packages $(BUILD_NEEDS) && \
		$(configure); fi
	cmake --build $(BUILD) --target blockfall -j $(JOBS)

run: all
	./$(BUILD)/blockfall

# The tests and the benchmarks install what they need and configure again, so that CMake
# finds it, then build everything.
define build_everything
	@tools/require-packages $(1)
	$(forget_other_compiler)
	$(configure)
	cmake --build $(BUILD) -j $(JOBS)
endef

test:
	$(call build_everything,$(TEST_NEEDS))
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The benchmarks take about three minutes; BENCH_QUICK=1 makes a rougher, shorter run.
# Then the static build (make static) against this one, byte for byte on every terminal
# type (some six minutes more).
bench: static
	$(call build_everything,$(BENCH_NEEDS))
	./$(BUILD)/bench/blockfall_bench
	./$(BUILD)/bench/blockfall_bench --static-bytes $(abspath $(BUILD))/blockfall-static \
		$(abspath $(CROSS_BUILD))/$(STATIC_TARGET)/dealing

# What .ci/run needs, installed when missing.
ci-needs:
	@tools/require-packages $(CI_NEEDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

.PHONY: all run test bench ci-needs format clean

# Windows, cross-compiled with mingw-w64 (Debian: g++-mingw-w64-x86-64) in its own build directory.
#   make windows        build build-windows/blockfall.exe
#   make windows-check  check it, and play it under Wine against the POSIX build
WINDOWS_BUILD ?= build-windows
WINDOWS_TOOLCHAIN = $(CURDIR)/cmake/mingw-w64-x86_64.cmake
# The executable windows-check plays (make cross has it play the clang build's too), and
# the broken builds it must tell from a sound one.
WINDOWS_EXE ?= $(WINDOWS_BUILD)/blockfall.exe
WINDOWS_BROKEN ?= --broken $(WINDOWS_BUILD)/tests/broken.tsv

windows:
	@tools/require-packages g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++ cmake:cmake
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(WINDOWS_TOOLCHAIN) \
		-DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Checks the Windows build: a console program that needs no DLL beyond Windows' own; whole
# games played on it under Wine by keys alone, every screen checked cell by cell, and its
# start screen and panel compared with the POSIX build's; and deliberately broken builds
# (made in $(WINDOWS_BUILD)/tests from altered copies of one source file each) that must
# fail those games. Takes about two minutes. (Wine without its recommends: the checks need
# neither fonts nor sound.)
windows-check: all windows
	@tools/require-packages --no-recommends wine python3 tmux file binutils
	cmake --build $(BUILD) --target console_cells -j $(JOBS)
	cmake -S tests/windows -B $(WINDOWS_BUILD)/tests -DCMAKE_TOOLCHAIN_FILE=$(WINDOWS_TOOLCHAIN)
	cmake --build $(WINDOWS_BUILD)/tests -j $(JOBS)
	tests/windows/check_exe.sh $(WINDOWS_EXE)
	python3 tests/windows/wine_games.py --posix $(BUILD)/blockfall --cells $(BUILD)/tests/console_cells \
		--exe $(WINDOWS_EXE) --driver $(WINDOWS_BUILD)/tests/console_driver.exe $(WINDOWS_BROKEN) \
		--workdir $(WINDOWS_BUILD)/wine-games

.PHONY: windows windows-check

# Cross builds, with Zig's C++ compiler (zig c++: clang with Zig's own C libraries for each
# target), which make cross fetches from the npm registry into $(ZIG_DIR), checked against
# the integrity hash tools/fetch-zig holds, once (a second make finds it there).
#   make cross    build the game for every target below, check how each is linked, play
#                 the end-to-end tests on the static Linux build and the Windows games
#                 under Wine on the clang Windows build
#   make static   $(BUILD)/blockfall-static: the game for any x86-64 Linux, linked
#                 statically with musl
#   make release  $(RELEASE_DIR): the static Linux game beside the Windows zip
ZIG_DIR = $(BUILD)/zig
ZIG = $(abspath $(ZIG_DIR))/zig
CROSS_BUILD ?= build-cross
CROSS_TARGETS = x86_64-linux-musl x86_64-linux-gnu.2.28 x86_64-macos aarch64-macos \
	x86_64-windows-gnu aarch64-windows-gnu
CROSS_NEEDS = npm:npm openssl:openssl cmake:cmake binutils:objdump file:file
STATIC_TARGET = x86_64-linux-musl
RELEASE_DIR = $(BUILD)/release
VERSION = $(shell sed -n 's/^project.blockfall VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

zig:
	@tools/require-packages $(CROSS_NEEDS)
	tools/fetch-zig $(ZIG_DIR)

# One target's build: the game (and, where it runs here, the dealing program the tests fix
# its pieces with), with warnings as errors.
$(addprefix cross-,$(CROSS_TARGETS)): cross-%: zig
	cmake -S . -B $(CROSS_BUILD)/$* -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/zig.cmake \
		-DBLOCKFALL_ZIG=$(ZIG) -DBLOCKFALL_ZIG_TARGET=$* -DCMAKE_BUILD_TYPE=Release \
		-DBLOCKFALL_TESTS=OFF -DBLOCKFALL_BENCH=OFF -DBLOCKFALL_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(CROSS_BUILD)/$* -j $(JOBS)

cross: $(addprefix cross-,$(CROSS_TARGETS)) static
	tools/check-cross $(CROSS_BUILD)
	@echo "== the end-to-end tests on the static build ($(STATIC_TARGET))"
	$(call build_everything,$(TEST_NEEDS))
	cd $(BUILD) && BLOCKFALL_GAME=$(abspath $(BUILD))/blockfall-static \
		BLOCKFALL_GAME_DEALING=$(abspath $(CROSS_BUILD))/$(STATIC_TARGET)/dealing \
		ctest -L e2e -E '^(InstallTest|DebianPackage)[.]' --output-on-failure -j $(JOBS)
	@echo "== the Windows games under Wine on the clang build (x86_64-windows-gnu)"
	$(MAKE) windows-check WINDOWS_EXE=$(CROSS_BUILD)/x86_64-windows-gnu/blockfall.exe WINDOWS_BROKEN=

static: cross-$(STATIC_TARGET)
	objcopy --strip-all $(CROSS_BUILD)/$(STATIC_TARGET)/blockfall $(BUILD)/blockfall-static

release: static windows-package
	rm -rf $(RELEASE_DIR) && mkdir -p $(RELEASE_DIR)
	cp $(WINDOWS_BUILD)/blockfall-$(VERSION)-win64.zip $(RELEASE_DIR)/
	cp $(BUILD)/blockfall-static $(RELEASE_DIR)/blockfall-$(VERSION)-linux-x86_64
	cd $(RELEASE_DIR) && sha256sum * > SHA256SUMS
	@ls -l $(RELEASE_DIR)

.PHONY: zig cross static release $(addprefix cross-,$(CROSS_TARGETS))

# Installation: the game in $(PREFIX)/bin, its manual page in $(PREFIX)/share/man/man6, its
# desktop entry, icon and AppStream metainfo under $(PREFIX)/share.
#   make install [PREFIX=/usr/local] [DESTDIR=/staging/root]
#   make uninstall   removes what the last install from this build put there, and the
#                    directories it created (CMake's install_manifest.txt lists the files)
PREFIX ?= /usr/local

install: all
	DESTDIR="$(abspath $(DESTDIR))" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	cmake -DBLOCKFALL_BUILD_DIR="$(abspath $(BUILD))" -P cmake/uninstall.cmake

.PHONY: install uninstall

# Packages, version as in CMakeLists.txt's project() (debian/changelog must name it too).
#   make package          build/blockfall_<version>_<arch>.deb (dpkg-buildpackage -b)
#   make source-package   build/blockfall_<version>.dsc and .tar.xz (dpkg-buildpackage -S)
#   make windows-package  build-windows/blockfall-<version>-win64.zip, checked
# The packages are built as Debian builds them, with its default compiler whatever CXX says
# (its dwz can't read clang's debugging information). dpkg-buildpackage writes beside the
# tree it builds, and debhelper into its debian/: they work on a copy of the tree in $(BUILD)/dpkg (without Git's files, the build directories
# and Python's caches), and what they made is moved to $(BUILD).
DPKG_WORK = $(BUILD)/dpkg
DPKG_BUILD_package = -b
DPKG_MADE_package = blockfall_*.deb
DPKG_BUILD_source-package = -S
DPKG_MADE_source-package = blockfall_*.dsc blockfall_*.tar.xz
package source-package:
	@tools/require-packages --build-depends dpkg-dev:dpkg-buildpackage
	rm -rf $(DPKG_WORK) && mkdir -p $(DPKG_WORK)
	tar -c -f $(DPKG_WORK)/tree.tar --exclude-vcs --exclude=./build --exclude='./build-*' \
		--exclude=__pycache__ --exclude=./$(BUILD) .
	tree=$(DPKG_WORK)/blockfall-$$(dpkg-parsechangelog -S Version) && mkdir $$tree && \
	tar -x -p -f $(DPKG_WORK)/tree.tar -C $$tree && cd $$tree && \
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u CXX dpkg-buildpackage -us -uc -J$(JOBS) $(DPKG_BUILD_$@)
	mv $(addprefix $(DPKG_WORK)/,$(DPKG_MADE_$@)) $(BUILD)/

windows-package: windows
	@tools/require-packages python3
	cmake --build $(WINDOWS_BUILD) --target package
	python3 tests/windows/check_zip.py $(WINDOWS_BUILD)

.PHONY: package source-package windows-package
