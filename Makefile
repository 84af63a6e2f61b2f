# make test   installs what is missing, builds everything and runs the tests
# make demo   installs what is missing, builds and runs the main job on a demo site
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps configure build test demo clean

all: build

deps:
	scripts/setup-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@if [ -x scripts/demo ]; then scripts/demo $(BUILD); \
	else echo "The demo comes with the service's main job; nothing to run yet."; fi

clean:
	rm -rf $(BUILD) build-asan build-fuzz
