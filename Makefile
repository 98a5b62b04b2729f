# Front door: `make test` installs what the machine lacks, then runs every test in the
# dev and the sanitizer builds; `make demo` runs the corner job on the bundled sample.
JOBS ?= $(shell nproc)
# Warnings are errors in the dev, asan and fuzz presets; CI also asks for them in the
# cross and Windows builds (WERROR=ON).
WERROR ?= OFF
# cmake --build runs make again below this one: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: all deps test test-dev test-asan test-tsan release install package package-windows demo sample format format-check tidy clean cross-test fuzz fuzz-seeds windows test-windows bench bench-build bench-micro

all: release

# The packages the build and the tests need; silent when nothing is missing.
deps:
	@bash .ci/install-deps

test: test-dev test-asan test-tsan

test-dev: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The tool works on several files at once: its tests, and the tool they start, under
# ThreadSanitizer. The preset lets each program sleep 100 ms at exit for threads still
# running to show a race there, not ThreadSanitizer's 1 s: the tests start the tool
# hundreds of times.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The library, the module and the tools; the tests are built by the dev and asan presets.
release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# build/package/packages/vantrel-bmpcorners_VERSION-1_ARCH.deb (cmake/cpack.cmake), and a
# zip for each Windows build that `make windows` has configured.
package: deps
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cpack --preset package
	@$(MAKE) windows-zips

# build-windows/packages/VantrelBMPCorners-VERSION-win64.zip and -win32.zip: README.txt,
# bmpcorners.exe, bmpgen.exe and the DLL, its import library, the headers, the static
# library and the CMake package; no man pages or bash completion.
package-windows: windows
	@$(MAKE) windows-zips

.PHONY: windows-zips
windows-zips:
	@set -e; for t in $(WINDOWS_TARGETS); do \
	    name=$${t%%:*}; \
	    [ -f build-windows/$$name/CMakeCache.txt ] || continue; \
	    cpack --config build-windows/$$name/CPackConfig.cmake -B build-windows/packages; \
	done

# The release build installed under PREFIX (the library, the module, the tools, their
# headers, man pages, completion and the CMake and pkg-config packages).
PREFIX ?= /usr/local

install: release
	cmake --install build/release --prefix $(PREFIX)

# Builds only the tool it runs. The sample is made by the project's own generator
# (`make sample` makes it anew).
demo: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target bmpcorners
	mkdir -p out
	build/release/bmpcorners -v examples/sample.bmp out/sample-corners.bmp

sample: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target bmpgen
	build/release/bmpgen 24 256 192 examples/sample.bmp

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# CI's checks of habits: every file as clang-format leaves it, and clang-tidy's checks
# (.clang-tidy) clean over the library and the tools.
format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

tidy: deps
	cmake --preset dev
	run-clang-tidy -p build/dev -quiet -j $(JOBS) '$(CURDIR)/(src|tools)/.*\.cpp$$'

# Every build folder the Makefile or the README makes.
clean:
	rm -rf build build-release build-cross build-windows out

# Cross builds: the library and its unit tests for 32-bit ARM and for big-endian s390x,
# run under qemu-user (packages: .ci/install-cross-deps).
CROSS_JOBS ?= 2
CROSS_TARGETS = arm:arm-linux-gnueabihf s390x:s390x-linux-gnu

# The host's sample writer, from the dev build that `make test` has made already, supplies
# the files that the targets' must match.
cross-test:
	cmake --preset dev
	cmake --build --preset dev -j $(CROSS_JOBS) --target portability_samples
	@set -e; for t in $(CROSS_TARGETS); do \
	    name=$${t%%:*}; triple=$${t#*:}; \
	    cmake -S . -B build-cross/$$name -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=$(WERROR) \
	        --toolchain $(CURDIR)/cmake/toolchains/$$triple.cmake \
	        -DVANTREL_HOST_SAMPLE_WRITER=$(CURDIR)/build/dev/portability_samples; \
	    cmake --build build-cross/$$name -j $(CROSS_JOBS); \
	    ctest --test-dir build-cross/$$name -j $(CROSS_JOBS) --output-on-failure --no-tests=error; \
	done

# Fuzzing (clang, the fuzz preset): each target runs FUZZ_SECONDS, starting from every
# file under tests/data; new inputs collect in build/fuzz/corpus/TARGET and a crash is
# saved as build/fuzz/artifacts/TARGET-* and fails the run. No single allocation may pass
# 32 MiB: the targets keep pictures far below the grid cap, so a bigger one can only come
# from a header value. Save crashes under tests/data/fuzz/crashes so ctest replays them.
# The targets run side by side, FUZZ_JOBS at a time (each on one processor), each for its
# full FUZZ_SECONDS; each one's output goes to build/fuzz/TARGET.log, shown when it ends.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS = round_trip corner_job header_inspection resample_copies wide_paths
FUZZ_FLAGS = -rss_limit_mb=1024 -malloc_limit_mb=32 -timeout=10 -print_final_stats=1
# The file targets write scratch files on every run: memory-backed when there is such.
FUZZ_TMPDIR ?= $(if $(wildcard /dev/shm),/dev/shm,/tmp)

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz/artifacts
	@printf '%s\n' $(FUZZ_TARGETS) | TMPDIR=$(FUZZ_TMPDIR) xargs -P $(FUZZ_JOBS) -I TARGET \
	    bash fuzz/run_target.sh TARGET $(FUZZ_SECONDS) $(FUZZ_FLAGS)

# Rewrites the seed corpus from fuzz/seed_generator.cpp.
fuzz-seeds:
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target fuzz_seeds

# VantrelBMPCorners.dll, bmpcorners.exe and bmpgen.exe for 64-bit and 32-bit Windows,
# cross-built with mingw-w64 (its posix-thread variant). The Linux module and tools of the
# dev build (which `make test` has made already) supply the output the Windows build must
# reproduce.
WINDOWS_TARGETS = x64:x86_64 x86:i686

windows:
	cmake --preset dev
	cmake --build --preset dev -j $(CROSS_JOBS) --target VantrelBMPCorners bmpcorners bmpgen
	@set -e; for t in $(WINDOWS_TARGETS); do \
	    name=$${t%%:*}; cpu=$${t#*:}; \
	    cmake -S . -B build-windows/$$name -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=$(WERROR) \
	        --toolchain $(CURDIR)/cmake/toolchains/mingw-w64-$$cpu.cmake \
	        -DVANTREL_LINUX_MODULE=$(CURDIR)/build/dev/VantrelBMPCorners.so \
	        -DVANTREL_LINUX_TOOLS=$(CURDIR)/build/dev; \
	    cmake --build build-windows/$$name -j $(CROSS_JOBS); \
	done

# The identity checks of both DLLs, the host program with each under Wine (64-bit and
# 32-bit prefixes), and the tools under Wine against the Linux build's. The two builds'
# tests run side by side, each in its own prefix (most of their time is Wine starting
# programs one after another); each one's output is shown when both are done.
test-windows: windows
	@status=0; pids=; for t in $(WINDOWS_TARGETS); do \
	    name=$${t%%:*}; \
	    ctest --test-dir build-windows/$$name --output-on-failure --no-tests=error \
	        > build-windows/$$name/ctest.log 2>&1 & pids="$$pids $$!"; \
	done; \
	for pid in $$pids; do wait $$pid || status=1; done; \
	for t in $(WINDOWS_TARGETS); do cat build-windows/$${t%%:*}/ctest.log; done; \
	exit $$status

# make bench: the corner job against cp, Pillow, ImageMagick and OpenCV on 8192 x 8192
# pictures (times, peak memory, ratios); the same job on a loop-mounted XFS with reflink
# (as root); Load and Save against stb_image, OpenCV and Pillow; durable writes
# (bench/run_bench.py; BENCH_ARGS=--help lists its options, e.g. --sections, --markdown);
# the Python module against OpenCV, Pillow and the tool (--sections python).
# bench-micro runs the Google Benchmark micro-benchmarks.
BENCH_ARGS ?=
BENCH_TARGETS = bmpcorners bmpgen library_corners library_load_save stb_load_save floor_probes \
    vantrel_micro_benchmarks vantrel_python passthrough_server

bench-build:
	bash bench/install-deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF \
	    -DVANTREL_BUILD_BENCHMARKS=ON -DVANTREL_BUILD_PYTHON=ON
	cmake --build build/bench -j $(JOBS) --target $(BENCH_TARGETS)

bench: bench-build
	/usr/bin/python3 bench/run_bench.py --build build/bench --work build/bench/run $(BENCH_ARGS)

bench-micro: bench-build
	build/bench/vantrel_micro_benchmarks $(BENCH_ARGS)
