# Two commands do all the set-up: `make play` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
# What scripts/install-deps installs, and whether the tests are built: `make play` needs neither
# the test packages nor the tests (it builds them only where their packages are there already).
DEPS ?= test
TESTS ?= ON
FUZZ_BUILD ?= build-fuzz

.PHONY: deps native-deps build build-asan web play classroom test test-normal test-asan bench fuzz clean clean-web

deps:
	@scripts/install-deps $(DEPS)

# SDL_image and SDL_ttf with only what the game uses, built once from Debian's sources.
native-deps: deps
	@JOBS=$(JOBS) scripts/build-deps

build: native-deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_TESTS=$(TESTS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: native-deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The game for the browser, in build-web/site (SDL and its companions built once from Debian's sources).
web: deps
	@JOBS=$(JOBS) scripts/build-web

play: DEPS = play
play: TESTS = $(if $(wildcard /usr/include/gtest/gtest.h),ON,OFF)
play: build web
	@scripts/play

# A class: the browser game and the teacher's page served on the school's network, until Ctrl-C.
# make classroom [BIND=ADDR] [PORT=N] [PASSWORD_FILE=FILE]
classroom: DEPS = play
classroom: TESTS = $(if $(wildcard /usr/include/gtest/gtest.h),ON,OFF)
classroom: build web
	@scripts/classroom $(if $(BIND),--bind $(BIND)) $(if $(PORT),--port $(PORT)) \
	  $(if $(PASSWORD_FILE),--password-file $(PASSWORD_FILE))

test-normal: build web
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@echo "Research server tests against PostgreSQL:"
	@server/tests/with-postgres.sh $(BUILD)/server/zorvik_server_tests --gtest_brief=1

test-asan: build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

test: test-normal test-asan

bench: build
	@scripts/bench

fuzz: deps
	@JOBS=$(JOBS) scripts/fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# The browser build's libraries take minutes to make again: they go only when asked.
clean-web:
	rm -rf build-web
