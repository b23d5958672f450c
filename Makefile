# Two set-up commands: `make run` builds and starts the program, `make test`
# builds and runs every test. Both first install what is missing. `make`
# alone lists the targets.
BUILD      ?= build
TEST_BUILD ?= build-test
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)

.PHONY: help run test tsan build install uninstall deb bench fuzz deps deps-test clean
.DEFAULT_GOAL := help
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 120
BENCH_DIR    ?= bench-out
BENCH_SIZES  ?= 1 64 512
BATCH_ROUNDS ?= 5
PREFIX       ?= /usr/local
DESTDIR      ?=
BINDIR        = $(DESTDIR)$(PREFIX)/bin
MAN1DIR       = $(DESTDIR)$(PREFIX)/share/man/man1
# Where bash-completion looks for a command's completion, by its name.
COMPDIR       = $(DESTDIR)$(PREFIX)/share/bash-completion/completions

help:
	@echo "make TARGET, where TARGET is one of:"
	@echo "  run        build the program (Release, in $(BUILD)/) and start it here"
	@echo "  test       build and run every test (Debug with sanitizers, in $(TEST_BUILD)/)"
	@echo "  tsan       build the tests with ThreadSanitizer (in $(TSAN_BUILD)/) and run the threaded ones"
	@echo "  build      build the program only (it is $(BUILD)/kd2conv)"
	@echo "  install    install kd2conv, its manual page and its bash completion under PREFIX (now $(PREFIX)); DESTDIR honoured"
	@echo "  uninstall  remove what install put there"
	@echo "  deb        build a Debian package of the same three ($(BUILD)/kd2conv_VERSION_ARCH.deb)"
	@echo "  bench      measure start-up, the picker, playback, every conversion and a batch (installs sox)"
	@echo "  fuzz       fuzz the conversions, the fit (whole, streamed, previewed) and the facts info shows, FUZZ_SECONDS each (now $(FUZZ_SECONDS); installs clang)"
	@echo "  deps       install the Debian packages the program needs"
	@echo "  deps-test  install the Debian packages the tests need"
	@echo "  clean      remove the build directories and the outputs of bench and fuzz"

run: deps build
	./$(BUILD)/kd2conv

build: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS) --target kd2conv

$(BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	touch $@

# The program into bin, its manual page into share/man/man1 and its bash
# completion where bash-completion finds it, as any Unix program: `make
# install PREFIX=~/.local`, or DESTDIR=stage for a package.
install: build
	install -d $(BINDIR) $(MAN1DIR) $(COMPDIR)
	install -m 755 $(BUILD)/kd2conv $(BINDIR)/kd2conv
	install -m 644 man/kd2conv.1 $(MAN1DIR)/kd2conv.1
	install -m 644 completion/kd2conv.bash $(COMPDIR)/kd2conv

uninstall:
	rm -f $(BINDIR)/kd2conv $(MAN1DIR)/kd2conv.1 $(COMPDIR)/kd2conv

# A Debian package of the same Release program, page and completion, by
# CPack (CMakeLists.txt says what goes in); dpkg-shlibdeps works out its
# run-time dependencies from the binary.
deb: deps build
	@scripts/need-packages dpkg-dev
	cd $(BUILD) && cpack -G DEB

# The Release program too: a test checks that it holds no test code. The
# threaded tests run again under ThreadSanitizer (make tsan): from a clean
# tree that adds under a minute.
test: deps-test build $(TEST_BUILD)/.configured
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory tsan

# The tests of conversions side by side, under ThreadSanitizer: the
# conversions, the fit and the reads on eight threads over the memory file
# layer, one fit cut across threads, the command line's -j in this process
# over the POSIX files, the view's meter split over threads (with the
# picture it draws), and the fit's meter and scratch file beside its
# threads, and a scratch file written and read at places by many threads
# at once.
TSAN_TESTS = Threaded_Conversions.*:Command_Line_Jobs.TheRunInThisProcess*:Loudness.TheMeterSplit*:Loudness.TheSplitMeter*:Split_Fit_Test.*:Loudness.TheStreamMeter*:Loudness.TheFitProper*:Loudness.AFitWithALevel*:Loudness.TheScratchFiles*:File_Layer_Contract.AScratchFile*:Waveform.The_Meters_Threads*
tsan: deps-test $(TSAN_BUILD)/.configured
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target kd2_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ./$(TSAN_BUILD)/tests/kd2_tests --gtest_filter='$(TSAN_TESTS)'

$(TSAN_BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKD2_TESTS=ON -DKD2_TSAN=ON
	touch $@

$(TEST_BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKD2_TESTS=ON -DKD2_SANITIZE=ON \
	  -DKD2_RELEASE_PROGRAM=$(abspath $(BUILD))/kd2conv
	touch $@

# Speed and memory: the terminal's start-up and bytes, the picker on a large
# directory, playback's start after F8 and its CPU while it plays, every
# conversion against cp and sox, the fit against sox and ffmpeg, and a batch
# of many files in one run against one cp of them and a shell loop of sox.
bench: deps
	@scripts/need-packages sox ffmpeg
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/bench/terminal_bench
	./$(BUILD)/bench/kd2_picker_bench
	./$(BUILD)/bench/kd2_playback_bench
	./$(BUILD)/bench/kd2_convert_bench $(BUILD)/kd2conv $(BUILD)/bench/kd2_convert_one $(BENCH_DIR) $(BENCH_SIZES)
	./$(BUILD)/bench/kd2_batch_bench $(BUILD)/kd2conv $(BENCH_DIR)/batch $(BATCH_ROUNDS)

# Arbitrary bytes under libFuzzer with AddressSanitizer and UBSan, for
# FUZZ_SECONDS each, in three targets:
# - kd2_fuzz: the WAV chunk reader and the four conversions, each called as
#   a function on the memory file layer with a progress hook (no screens);
# - kd2_fit_fuzz: the fit through every libsndfile decoder, three ways: the
#   whole fit (F9, --fit), the fit read a period at a time (F8, Shift-F8,
#   play, the MEL screen's rate probe) checked against the whole fit's
#   bytes, and the preview (info, --fit's refusals);
# - kd2_facts_fuzz: the screens' pre-reads, the information panel's words,
#   the notes of row 24 and `info`'s facts, text and JSON.
# Only libsndfile's known Vorbis leak is let pass, as in the tests
# (tests/lsan.supp says which). The screens themselves, the terminal and
# the sound device are not fuzzed.
FUZZ_RUN = LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp
fuzz: deps
	@scripts/need-packages clang libclang-rt-14-dev
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKD2_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kd2_fuzz kd2_fit_fuzz kd2_facts_fuzz
	mkdir -p fuzz-out/corpus fuzz-out/fit-corpus fuzz-out/facts-corpus
	./$(FUZZ_BUILD)/fuzz/kd2_fuzz -max_total_time=$(FUZZ_SECONDS) fuzz-out/corpus fuzz/seeds
	$(FUZZ_RUN) ./$(FUZZ_BUILD)/fuzz/kd2_fit_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 \
	  fuzz-out/fit-corpus fuzz/fit_seeds
	$(FUZZ_RUN) ./$(FUZZ_BUILD)/fuzz/kd2_facts_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 \
	  fuzz-out/facts-corpus fuzz/seeds fuzz/fit_seeds

deps:
	@scripts/need-packages cmake g++ make pkg-config libncurses-dev libasound2-dev libsndfile1-dev libsoxr-dev libebur128-dev

# nlohmann-json3-dev reads the command line's JSON in the tests; man-db
# reads its installed manual page; ffmpeg's ebur128 filter is the second
# loudness meter the measurements are checked against; dpkg-dev makes the
# Debian package.
deps-test:
	@scripts/need-packages cmake g++ make pkg-config libncurses-dev libasound2-dev libsndfile1-dev libsoxr-dev libebur128-dev libgtest-dev tmux sox \
	  nlohmann-json3-dev man-db ffmpeg dpkg-dev

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BENCH_DIR) fuzz-out
