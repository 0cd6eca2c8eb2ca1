# Front door of the project. Every target installs what it needs first (Debian packages, as root).
SHELL := /bin/bash
.DEFAULT_GOAL := build

PRESET ?= release
BUILD_DIR := build/$(PRESET)

.PHONY: deps build build-windows package-windows test test-windows test-asan test-tsan test-deploy package test-package bench run clean help

help:
	@echo "make build    build the release (build/release: wxhost, wxmodule.so)"
	@echo "make test     install what is missing, build and run every test"
	@echo "make build-windows  cross-build wxmodule.dll and wxhost.exe into build/windows (mingw-w64)"
	@echo "make package-windows  the Windows installer build/windows/package/wxhost-<version>-x64.msi (wixl)"
	@echo "make test-windows   the Windows build's tests and its installer's, under wine"
	@echo "make test-asan    the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make test-tsan    the module's tests under ThreadSanitizer"
	@echo "make test-deploy  two wxhost instances behind nginx with the shipped deploy/ files"
	@echo "make package  the Debian package build/release/package/wxhost_<version>_amd64.deb"
	@echo "make test-package  lintian, then install, configure, check and purge it in a throwaway root"
	@echo "make fuzz     every fuzz target for FUZZ_SECONDS seconds (default 30)"
	@echo "make bench    run the benchmarks"
	@echo "make soak     load and fault tests of wxhost on loopback (SOAK=short: the CI's version)"
	@echo "make run      build wxhost and the module only, and serve on 127.0.0.1:8888"
	@echo "             (PORT=N and BIND=ADDR choose another; the token is in ./app.cfg)"
	@echo "make clean    remove build outputs"

deps:
	@scripts/install-deps.sh build bench

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

test: build test-windows
	ctest --preset $(PRESET) --timeout 600

# The 64-bit Windows files, cross-compiled with mingw-w64: build/windows/wxmodule.dll and
# build/windows/wxhost.exe.
build-windows:
	@scripts/install-deps.sh build windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows

# The Windows installer, build/windows/package/wxhost-<version>-x64.msi, built with wixl from
# deploy/windows/wxhost.wxs (cmake/WindowsPackage.cmake).
package-windows: build-windows
	@scripts/install-deps.sh windows-package
	cmake --build --preset windows --target package-windows

# The Windows build's tests under wine, whose prefix lives in build/windows/wineprefix: made
# once here (wine's slow first start), then every test program runs in it. On a busy machine wine
# now and then fails to start a program at all (no output, well under a second); such a run is
# tried again, while a test that fails fails every time it is tried. The installer's test installs
# the package in a prefix of its own (build/windows/installer-wineprefix).
test-windows: package-windows
	scripts/wine-run.sh build/windows/wineprefix --init
	ctest --preset windows --timeout 600 --repeat until-pass:3

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --preset asan --timeout 900

# The module's tests under ThreadSanitizer: the concurrency tests drive IWHttpExecute from many
# threads at once. (The host's tests are left out: its I/O runs in uninstrumented Boost code.)
test-tsan: deps
	cmake --preset tsan -DWX_BUILD_HOST=OFF -DWX_BUILD_BENCH=OFF >/dev/null
	cmake --build --preset tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --preset tsan --timeout 900 -E '^minihost'

# The deployment files (deploy/) with the real programs on loopback: two wxhost instances on the
# units' Unix-domain sockets behind nginx, HTTPS and HTTP, spread, session affinity, per-client
# limits, full session stores, failover. Installs nginx and openssl if missing.
test-deploy: build
	tests/deploy/run.sh $(BUILD_DIR)

# The Debian package, build/release/package/wxhost_<version>_amd64.deb (cmake/Package.cmake).
# help2man may come only with this target's packages, after the build was first configured: the
# build looks for it again rather than keep its first answer.
package: build
	@scripts/install-deps.sh package
	cmake --preset $(PRESET) -U WX_HELP2MAN >/dev/null
	cmake --build --preset $(PRESET) --target package-files
	cd $(BUILD_DIR) && cpack -G DEB

# The package tried: lintian, then install, configure, `wxhost check` against the installed server
# and purge, in a Debian root made with debootstrap (or, where that cannot be had, on this machine,
# which is left as it was).
test-package: package
	tests/package/run.sh $(BUILD_DIR)

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.5; done
	@echo "== bench/http.sh"; bench/http.sh $(BUILD_DIR)/wxhost $(BUILD_DIR)/wxmodule.so
	@echo "== bench/messages.py"; python3 bench/messages.py $(BUILD_DIR)/wxhost $(BUILD_DIR)/wxmodule.so

# Serves the module in the foreground on $(BIND):$(PORT), loopback by default as wxhost's own
# default, having built only what running needs (wxhost and the module) with only the build group
# of packages. The settings, with the token entered in the platform's console, are app.cfg at the
# top of the source tree (git ignores it), made once with a random token and linked beside the
# module, so that `make clean` or a fresh build folder keeps the token (scripts/make-config.sh).
PORT ?= 8888
BIND ?= 127.0.0.1
run:
	@scripts/install-deps.sh build
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) --target wxhost wxmodule
	@scripts/make-config.sh $(BUILD_DIR) app.cfg
	$(BUILD_DIR)/wxhost --bind $(BIND) --port $(PORT)

# The settings of `make run` (app.cfg at the top) stay: a new build folder links them again.
clean:
	rm -rf build

# Every fuzz target for FUZZ_SECONDS seconds (default 30) under AddressSanitizer.
FUZZ_SECONDS ?= 30
.PHONY: fuzz
fuzz:
	@scripts/install-deps.sh build fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

# Load and fault tests of wxhost on loopback, each printing its figures: a million signed
# requests, a flood of sessions, slow clients, broken connections, failing modules, bodies held
# past the body budget, requests whose parts never end, one address's many connections.
# SOAK=short is the version for CI (about a minute).
SOAK ?= full
.PHONY: soak
# SOAK_TESTS picks some of the tests by name (all when empty).
SOAK_TESTS ?=
soak: build
	python3 tests/load/run.py --build-dir $(BUILD_DIR) $(if $(filter short,$(SOAK)),--short) $(SOAK_TESTS)
