# The two set-up commands of the README. Each installs what is missing on a Debian 12
# machine (as root, or through sudo), then builds.
#   make test   builds both presets and runs every test
#   make run    builds the agent and opens its installer under Wine

SHELL := /bin/bash
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian packages the build and the tests need.
PACKAGES := cmake ninja-build g++ googletest g++-mingw-w64-x86-64-posix wine64 xvfb \
            libxml2-utils python3 fonts-dejavu-core chromium openssl

.PHONY: all deps build test run clean
all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing:" $$missing; \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake --preset native
	cmake --build --preset native -j $(JOBS)
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

# Both tiers run even when the first fails; the exit status tells whether all passed.
test: build
	@status=0; \
	ctest --preset native || status=1; \
	ctest --preset windows || status=1; \
	exit $$status

run: deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS) --target kelvora_agent launcher stand_in_browser \
	    stand_in_schtasks installer_driver
	tools/demo build/windows

clean:
	rm -rf build
