# Two builds of one source: one virtual environment and one module build per
# CPython minor version.
VERSIONS := 3.12 3.13
VENV := .venv

# The newest installed patch release of a minor version: pyenv first, then PATH.
find_python = $(or $(shell ls -d $(HOME)/.pyenv/versions/$(1).*/bin/python$(1) 2>/dev/null | sort -V | tail -n 1),$(shell command -v python$(1)))

.PHONY: all venvs build demo test sanitize bench clean
all: build

$(VENV)/%/.ready: requirements-dev.txt
	@py="$(call find_python,$*)"; test -n "$$py" || { echo "no CPython $* found" >&2; exit 1; }; \
	  "$$py" -m venv $(VENV)/$* && \
	  $(VENV)/$*/bin/python -m pip install -q --upgrade pip && \
	  $(VENV)/$*/bin/python -m pip install -q -r requirements-dev.txt
	@touch $@

venvs: $(foreach v,$(VERSIONS),$(VENV)/$(v)/.ready)

build: venvs
	@for v in $(VERSIONS); do \
	  echo "== building for CPython $$v"; \
	  $(VENV)/$$v/bin/python -m pip install -q --no-build-isolation --no-deps . || exit 1; \
	done

demo: build
	@for v in $(VERSIONS); do \
	  echo "== demo under CPython $$v"; \
	  $(VENV)/$$v/bin/python examples/demo.py || exit 1; \
	done

test: build
	@for v in $(VERSIONS); do \
	  echo "== tests under CPython $$v"; \
	  $(VENV)/$$v/bin/python -m pytest -q tests || exit 1; \
	done

# The whole suite once more against a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, in its own environment under CPython 3.13.
# Output is captured at the Python level only, so that a sanitizer report
# written straight to the error stream is seen even when it aborts pytest.
SAN_VENV := $(VENV)/sanitize
$(SAN_VENV)/.ready: requirements-dev.txt
	@py="$(call find_python,3.13)"; test -n "$$py" || { echo "no CPython 3.13 found" >&2; exit 1; }; \
	  "$$py" -m venv $(SAN_VENV) && \
	  $(SAN_VENV)/bin/python -m pip install -q --upgrade pip && \
	  $(SAN_VENV)/bin/python -m pip install -q -r requirements-dev.txt
	@touch $@

sanitize: $(SAN_VENV)/.ready
	@echo "== tests under CPython 3.13 with sanitizers"
	@$(SAN_VENV)/bin/python -m pip install -q --no-build-isolation --no-deps \
	  -C cmake.define.TESMO_SANITIZE=ON -C cmake.build-type=RelWithDebInfo -C build-dir=build/sanitize .
	@TESMO_SANITIZE=1 LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
	  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(SAN_VENV)/bin/python -m pytest -q -p no:cacheprovider --capture=sys tests

# make bench THREADS=1 gives the table for one thread per library.
bench: build
	$(VENV)/3.13/bin/python bench/compare_numpy.py $(if $(THREADS),--threads $(THREADS))

clean:
	rm -rf build $(VENV)
