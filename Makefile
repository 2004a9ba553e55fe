# Entry points. Each installs what is missing first (scripts/setup).
.PHONY: setup build demo test test-win test-native test-tsan fuzz test-demo clean

setup:
	@scripts/setup

build: setup
	cmake --preset win >/dev/null
	cmake --build --preset win

# The main job: the sample game against qorin.dll (TRACE=1 shows trace lines).
demo: setup
	scripts/demo $(if $(TRACE),--trace)

test: setup
	scripts/run-tests win native tsan fuzz demo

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

clean:
	rm -rf build
