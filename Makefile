# Entry points. Each installs what is missing first (scripts/setup).
.PHONY: setup build test test-win test-native fuzz clean

setup:
	@scripts/setup

build: setup
	cmake --preset win >/dev/null
	cmake --build --preset win

test: setup
	scripts/run-tests win native fuzz

test-win: setup
	scripts/run-tests win

test-native: setup
	scripts/run-tests native

fuzz: setup
	scripts/run-tests fuzz

clean:
	rm -rf build
