# Wrapper around CMake + Ninja.  `make run` and `make test` are the two
# commands a newcomer needs; both install missing Debian packages first.
JOBS   ?= $(shell nproc)
ARGS   ?=
PREFIX ?= /usr/local
TERMINFODIR ?= /usr/share/terminfo
FUZZ_SECONDS ?= 30

REL  := build/release
TST  := build/test
FUZ  := build/fuzz

.PHONY: all deps run test bench bench-build fuzz install clean

all: $(REL)/plexer

deps:
	@sh scripts/deps.sh

$(REL)/build.ninja:
	cmake -S . -B $(REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXER_TESTS=OFF -DPLEXER_BENCH=ON

$(REL)/plexer: deps $(REL)/build.ninja FORCE
	cmake --build $(REL) -j $(JOBS) --target plexer

run: $(REL)/plexer
	@sh scripts/terminfo.sh || true
	$(REL)/plexer $(ARGS)

$(TST)/build.ninja:
	cmake -S . -B $(TST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLEXER_SANITIZE=ON

test: deps $(TST)/build.ninja
	cmake --build $(TST) -j $(JOBS)
	@sh scripts/test-user.sh
	cd $(TST) && ctest -j $(JOBS) --output-on-failure --timeout 300

bench: bench-build
	$(REL)/bench/plexer_bench

# Builds the benchmarks without running them (CI keeps them compiling).
bench-build: deps $(REL)/build.ninja
	cmake --build $(REL) -j $(JOBS) --target plexer_bench

$(FUZ)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLEXER_TESTS=OFF -DPLEXER_FUZZ=ON

fuzz: deps $(FUZ)/build.ninja
	cmake --build $(FUZ) -j $(JOBS)
	@for f in $(FUZ)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  echo "== $$f ($(FUZZ_SECONDS)s)"; \
	  c=$(FUZ)/corpus/$$(basename $$f); mkdir -p $$c; \
	  seeds=fuzz/corpus/$$(basename $$f); [ -d $$seeds ] || seeds=; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$c $$seeds > $(FUZ)/$$(basename $$f).log 2>&1 \
	    || { tail -n 40 $(FUZ)/$$(basename $$f).log; exit 1; }; \
	  grep -E '^(Done|stat::number_of_executed_units)' $(FUZ)/$$(basename $$f).log; \
	done

install: $(REL)/plexer
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 $(REL)/plexer $(DESTDIR)$(PREFIX)/bin/plexer
	sh scripts/terminfo.sh $(DESTDIR)$(TERMINFODIR)

clean:
	rm -rf build

FORCE:
