# Entry points. Each installs what is missing first (scripts/setup).
.PHONY: setup build demo test test-win test-native fuzz test-demo bench clean

setup:
	@scripts/setup

build: setup
	cmake --preset win >/dev/null
	cmake --build --preset win

# The main job: the sample game against qorin.dll (TRACE=1 shows trace lines).
demo: setup
	scripts/demo $(if $(TRACE),--trace)

test: setup
	scripts/run-tests win native fuzz demo

test-win: setup
	scripts/run-tests win

test-native: setup
	scripts/run-tests native

fuzz: setup
	scripts/run-tests fuzz

test-demo: setup
	scripts/run-tests demo

# Benchmarks (not tests): the file calls through qorin.dll under Wine, with
# its table of figures and goals, and the native benchmarks.
bench: setup
	scripts/bench

clean:
	rm -rf build
