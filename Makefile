# The set-up commands of the README. Each installs what is missing on a Debian 12
# machine (as root, or through sudo), then builds.
#   make test   configures, builds and tests the three presets (their workflow presets),
#               the source format and the short fuzz runs included
#   make build  configures and builds the three presets, without running anything
#   make run    builds the agent and opens its installer under Wine
#   make windows-kit  builds the windows preset and packs its tests into
#               dist/kelvora-windows-tests.zip, to run on Windows (tools/windows-kit; a tree
#               with uncommitted changes only with WORKING_TREE=1, labelled so in the kit)
#   make release  builds the agent from the commit checked out, signs it and writes dist/
#               (tools/release: KELVORA_SIGN_PFX, KELVORA_SIGN_PASSWORD_FILE, KELVORA_SIGN_URL,
#               KELVORA_TIMESTAMP_URL, or UNSIGNED=1; on the command line or in the environment)
#   make fuzz   runs every fuzz target for FUZZ_SECONDS (default 600) each
#   make bench  builds and runs the benchmarks (bench/README.md)

SHELL := /bin/bash
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
FUZZ_SECONDS ?= 600

# Debian packages the build and the tests need.
PACKAGES := cmake ninja-build g++ googletest g++-mingw-w64-x86-64-posix wine64 xvfb \
            libxml2-utils python3 fonts-dejavu-core chromium openssl osslsigncode \
            clang-16 libclang-rt-16-dev libicu-dev clang-format clang-tidy-16 python3-yaml

# Only the benchmarks need these; no product or test code uses them.
BENCH_PACKAGES := libbenchmark-dev rapidjson-dev nlohmann-json3-dev libsimdjson-dev valgrind

# Installs those of the packages given that are missing, with one apt-get update first.
define install_missing
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing:" $$missing; \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
endef

.PHONY: all deps bench-deps build test run windows-kit release fuzz bench clean
all: build

deps:
	$(call install_missing,$(PACKAGES))

bench-deps:
	$(call install_missing,$(BENCH_PACKAGES))

# The fuzz preset itself asks for the short runs of `make test`, so that a longer
# `make fuzz` before it does not carry over.
build: deps
	cmake --preset native
	cmake --build --preset native -j $(JOBS)
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Each tier is its workflow preset: configure, build, test. Every tier runs even when one
# before it fails; the exit status tells whether all passed.
test: deps
	@status=0; \
	for tier in native windows fuzz; do \
	    CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --workflow --preset $$tier || status=1; \
	done; \
	exit $$status

run: deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS) --target kelvora_agent launcher stand_in_browser \
	    stand_in_schtasks installer_driver
	tools/demo build/windows

windows-kit: deps
	tools/windows-kit --jobs $(JOBS) $(if $(WORKING_TREE),--working-tree)

# Variables given on make's command line reach the script through its environment.
release: deps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) tools/release

fuzz: deps
	cmake --preset fuzz -DKELVORA_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz

# The readers run interleaved, so that a burst of load on a shared machine falls on all of
# them alike; the JSON reader is then timed once more as the product's build compiles it,
# under Wine.
bench: deps bench-deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	build/bench/bench/json_decode --benchmark_enable_random_interleaving=true \
	    --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
	build/bench/bench/host_request --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	bench/callgrind build/bench/bench
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS) --target bench_decode_time
	bench/decode/run

clean:
	rm -rf build
