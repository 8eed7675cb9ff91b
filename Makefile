# Lumatrope: the only entry points. Every target sets up what is missing first.
SHELL := /bin/bash
.DEFAULT_GOAL := run

BUILD      := build
WASM_BUILD := build-wasm
FUZZ_BUILD := build-fuzz
JOBS       ?= $(shell nproc)
export NODE_PATH := /usr/share/nodejs

.PHONY: setup build native wasm page run serve test test-native test-page test-e2e bench fuzz clean

setup:
	@bash scripts/setup.sh

wasm: setup
	@bash scripts/build-wasm.sh $(WASM_BUILD)

page: wasm
	@npx vite build --logLevel warn

# The host embeds the built page, so the native build comes after it.
native: page
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build: native

run: build
	@bash scripts/run.sh $(BUILD)

serve: page
	@npx vite preview --host 127.0.0.1 --port 4173 --strictPort

test: build
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
	@npx prettier --check --log-level warn .
	@npx svelte-check --tsconfig ./tsconfig.json --threshold error --output human
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@bash scripts/fuzz.sh $(FUZZ_BUILD) 30
	@npx vitest run
	@npx vite build --mode e2e --logLevel warn
	@npx vitest run --config vitest.e2e.config.ts

bench: build
	@node scripts/bench.mjs $(BUILD) $(WASM_BUILD)

# The decoder fuzzers (clang, libFuzzer, sanitizers) and their seed corpus, in their own folder.
fuzz: setup
	@bash scripts/fuzz.sh $(FUZZ_BUILD)

clean:
	rm -rf $(BUILD) $(WASM_BUILD) $(FUZZ_BUILD) dist src/lib/dsp/generated
