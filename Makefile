# SPDX-License-Identifier: GPL-2.0-or-later
# The whole set-up: `make run` to play, `make test` to run every test,
# `make install` and `make package` to install the game.
BUILD_DIR := build
SANITIZE_DIR := build-sanitize
WEB_DIR := build-web
PACKAGE_DIR := build-package
PREFIX := /usr/local
INSTALL_RECORD = $(BUILD_DIR)/install_record
# JOBS=N in the environment or on the command line; all cores without it.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The build's own progress lines, without make's note of every directory
# that cmake --build's sub-makes enter and leave.
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo
ifdef CI
CMAKE_FLAGS += -DKEILO_WERROR=ON
endif

.PHONY: all deps build web serve run install uninstall package test test-sanitize test-fuzz soak fuzz lint bench clean

all: build

deps:
	@scripts/install-deps test

# Everything, with the tests and the tools.
build: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DKEILO_TESTS=ON -DKEILO_TOOLS=ON \
		-DKEILO_WEB_BUILD_DIR=$(abspath $(WEB_DIR)) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# A build directory set up afresh for playing or installing leaves the tests
# out, so that it needs none of their packages; one that `make build` set up
# keeps them.
FRESH_FLAGS = $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DKEILO_TESTS=OFF -DKEILO_TOOLS=OFF)

# The game alone, from the packages that building and playing it need.
run:
	@scripts/install-deps play
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(FRESH_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) --target keilo -j $(JOBS)
	./$(BUILD_DIR)/keilo

# Installs under $(DESTDIR)$(PREFIX), through sudo where that is not
# writable: the game, its desktop entry, icons, AppStream data, manual page
# and documents. `make uninstall` removes what the last install laid out, and
# the directories it created that are empty (give it the same DESTDIR).
# DESTDIR and PREFIX reach scripts/install-tree through the environment, so
# that no character in them is read as the shell's or another tool's.
export DESTDIR PREFIX

install:
	@scripts/install-deps install
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(FRESH_FLAGS) -DKEILO_TOOLS=ON >/dev/null
	@cmake --build $(BUILD_DIR) --target keilo icons -j $(JOBS)
	scripts/install-tree install $(BUILD_DIR) $(INSTALL_RECORD)

uninstall:
	scripts/install-tree uninstall $(INSTALL_RECORD)

# The Debian package $(BUILD_DIR)/keilo_VERSION_ARCH.deb, built apart under
# /usr with the game in /usr/games, as Debian places games.
package:
	@scripts/install-deps install
	@cmake -S . -B $(PACKAGE_DIR) $(CMAKE_FLAGS) -DKEILO_TESTS=OFF -DKEILO_TOOLS=ON \
		-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games >/dev/null
	@cmake --build $(PACKAGE_DIR) --target keilo icons -j $(JOBS)
	@cd $(PACKAGE_DIR) && cpack -B $(abspath $(BUILD_DIR)) >/dev/null
	@rm -rf $(BUILD_DIR)/_CPack_Packages
	@ls $(BUILD_DIR)/keilo_*.deb

# The game for web browsers in $(WEB_DIR)/: index.html, keilo.js, keilo.wasm,
# the manifest with its icons and the service worker. Emscripten
# cross-compiles; the glyph table, the rise of the sound's edges and the
# icons come from the native build's generators and icon renderer, with its tools on also where `make run` set it
# up without them; so does the picture of the table shown while the game
# loads, from its screenshot renderer. Debian's Emscripten finds acorn
# through NODE_PATH.
# emcmake sets a fresh tree up with Emscripten's toolchain and says so on
# stderr; a tree set up before holds the toolchain in its cache, and cmake
# alone configures it again without a word.
WEB_CONFIGURE = $(if $(wildcard $(WEB_DIR)/CMakeCache.txt),,emcmake)
web: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DKEILO_TOOLS=ON -DKEILO_WEB_BUILD_DIR=$(abspath $(WEB_DIR)) >/dev/null
	@cmake --build $(BUILD_DIR) --target font_table_generator edge_rise_generator render_icon render_screenshot -j $(JOBS)
	@NODE_PATH=/usr/share/nodejs $(WEB_CONFIGURE) cmake -S . -B $(WEB_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=MinSizeRel \
		-DKEILO_WEB=ON -DKEILO_DESKTOP=OFF -DKEILO_TESTS=OFF \
		-DKEILO_FONT_TOOL=$(abspath $(BUILD_DIR))/font_table_generator \
		-DKEILO_EDGE_RISE_TOOL=$(abspath $(BUILD_DIR))/edge_rise_generator \
		-DKEILO_ICON_TOOL=$(abspath $(BUILD_DIR))/render_icon \
		-DKEILO_SCREENSHOT_TOOL=$(abspath $(BUILD_DIR))/render_screenshot >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_DIR) -j $(JOBS)

# Plays the web build at http://127.0.0.1:8000/ (PORT=N for another port).
PORT ?= 8000
# The port goes over as one word, whatever it holds, for the server to judge.
serve: web
	node scripts/serve-web.mjs $(WEB_DIR) '$(subst ','\'',$(PORT))'

# Every test of the normal build (the browser test plays the web build, the
# package test reads the package), then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer with leak checking, and a
# minute of fuzzing the music player.
test: build web package test-sanitize test-fuzz
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) $(CMAKE_FLAGS) -DKEILO_SANITIZE=ON -DKEILO_TESTS=ON -DKEILO_TOOLS=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-fuzz: deps
	@tests/fuzz/run-fuzz 60

# Ten minutes of fuzzing the music player.
fuzz: deps
	@tests/fuzz/run-fuzz 600

# The random play with ten million keys.
soak: build
	KEILO_RANDOM_PLAY_KEYS=10000000 ./$(BUILD_DIR)/tests/keilo_tests --gtest_filter='RandomPlay.*'

# clang-tidy and cppcheck over the sources of the normal build; any finding
# fails.
lint: build
	@scripts/lint $(BUILD_DIR)

bench: build web
	@cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@bench/run-all $(BUILD_DIR)
	@bash bench/web_bench.sh $(WEB_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(WEB_DIR) $(PACKAGE_DIR) build-fuzz
