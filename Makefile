# Entry points. Each installs what is missing first (scripts/setup).
.PHONY: setup build demo test test-win test-native test-tsan fuzz test-demo test-win64 bench dist check-reproducible clean

setup:
	@scripts/setup

build: setup
	cmake --preset win >/dev/null
	cmake --build --preset win

# The main job: the sample game against qorin.dll (TRACE=1 shows trace lines).
demo: setup
	scripts/demo $(if $(TRACE),--trace)

test: setup
	scripts/run-tests format win native tsan fuzz demo win64 reproducible

test-win: setup
	scripts/run-tests win

test-native: setup
	scripts/run-tests native

test-tsan: setup
	scripts/run-tests tsan

fuzz: setup
	scripts/run-tests fuzz

test-demo: setup
	scripts/run-tests demo

# Benchmarks (not tests): the file calls through qorin.dll under Wine, with
# its table of figures and goals, and the native benchmarks.
bench: setup
	scripts/bench

# The start-up and launch tests and the demo in a 64-bit (WoW64) prefix.
test-win64: setup
	scripts/run-tests win64

# The player archive dist/qorin-<version>-win32.zip (scripts/dist).
dist: setup
	scripts/dist

# Two clean builds of the current commit in temporary folders, compared.
check-reproducible: setup
	scripts/check-reproducible

clean:
	rm -rf build dist
