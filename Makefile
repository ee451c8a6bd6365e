# Wrapper around CMake + Ninja.  `make run` and `make test` are the two
# commands a newcomer needs; both install missing Debian packages first.
# `make install` writes only under $(DESTDIR)$(PREFIX); with TERMINFODIR it
# also compiles the terminal descriptions into that terminfo database.
JOBS   ?= $(shell nproc)
ARGS   ?=
PREFIX ?= /usr/local
TERMINFODIR ?=
FUZZ_SECONDS ?= 30

REL  := build/release
TST  := build/test
FUZ  := build/fuzz

.PHONY: all deps run test bench bench-build bench-callgrind fuzz install uninstall deb clean

all: $(REL)/plexer

deps:
	@sh scripts/deps.sh

$(REL)/build.ninja:
	cmake -S . -B $(REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXER_TESTS=OFF -DPLEXER_BENCH=ON

# The program with what it ships: terminal descriptions, manual page,
# completions.
$(REL)/plexer: deps $(REL)/build.ninja FORCE
	cmake --build $(REL) -j $(JOBS) --target plexer plexer_files

run: $(REL)/plexer
	$(REL)/plexer $(ARGS)

$(TST)/build.ninja:
	cmake -S . -B $(TST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLEXER_SANITIZE=ON

test: deps $(TST)/build.ninja
	cmake --build $(TST) -j $(JOBS)
	@sh scripts/test-user.sh
	cd $(TST) && ctest -j $(JOBS) --output-on-failure --timeout 300

bench: bench-build
	$(REL)/bench/plexer_bench

# The server's instructions per byte of program output, counted by
# callgrind (valgrind) over the output benchmark's text.  CALLGRIND_MB sets
# the size of the text; CALLGRIND_KEEP a directory to keep the profile in.
CALLGRIND_MB ?= 4
CALLGRIND_KEEP ?=
bench-callgrind: $(REL)/plexer
	@sh scripts/deps.sh valgrind
	python3 bench/callgrind.py $(REL)/plexer $(CALLGRIND_MB) $(CALLGRIND_KEEP)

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
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(FUZ)/ $$c $$seeds > $(FUZ)/$$(basename $$f).log 2>&1 \
	    || { tail -n 40 $(FUZ)/$$(basename $$f).log; exit 1; }; \
	  grep -E '^(Done|stat::number_of_executed_units)' $(FUZ)/$$(basename $$f).log; \
	done

install: $(REL)/plexer
	DESTDIR="$(DESTDIR)" sh scripts/install.sh install $(REL) "$(PREFIX)" "$(TERMINFODIR)"

uninstall:
	@[ -f $(REL)/cmake_install.cmake ] || { echo "nothing built in $(REL): run make first" >&2; exit 1; }
	DESTDIR="$(DESTDIR)" sh scripts/install.sh uninstall $(REL) "$(PREFIX)" "$(TERMINFODIR)"

# A Debian package of the optimised build, in $(REL)/package.
deb: $(REL)/plexer
	cd $(REL) && cpack -G DEB
	@ls $(REL)/package/*.deb

clean:
	rm -rf build

FORCE:
