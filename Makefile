# Two commands do all the set-up: `make play` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz

.PHONY: deps build build-asan web play test test-normal test-asan bench fuzz clean clean-web

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The game for the browser, in build-web/site (SDL and its companions built once from Debian's sources).
web: deps
	@JOBS=$(JOBS) scripts/build-web

play: build web
	@scripts/play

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
