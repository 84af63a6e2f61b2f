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

# Window tests need an X display: without one, the tests run under Xvfb.
test: build
	cd $(BUILD) && if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then \
	  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS); \
	else ctest --output-on-failure -j $(JOBS); fi

demo: build
	@if [ -x scripts/demo ]; then scripts/demo $(BUILD); \
	else echo "The demo comes with the service's main job; nothing to run yet."; fi

clean:
	rm -rf $(BUILD) build-asan build-fuzz
