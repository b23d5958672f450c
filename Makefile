# Two set-up commands: `make run` builds and starts the program, `make test`
# builds and runs every test. Both first install what is missing.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)

.PHONY: run test build bench fuzz deps deps-test clean

run: deps build
	./$(BUILD)/kd2conv

build: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS) --target kd2conv

$(BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	touch $@

test: deps-test $(TEST_BUILD)/.configured
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

$(TEST_BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKD2_TESTS=ON -DKD2_SANITIZE=ON
	touch $@

deps:
	@scripts/need-packages cmake g++ make pkg-config libncurses-dev

deps-test:
	@scripts/need-packages cmake g++ make pkg-config libncurses-dev libgtest-dev tmux libsndfile1-dev

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
