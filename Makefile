# Two builds of one source: one virtual environment and one module build per
# CPython minor version.
VERSIONS := 3.12 3.13
VENV := .venv

# The newest installed patch release of a minor version: pyenv first, then PATH.
find_python = $(or $(shell ls -d $(HOME)/.pyenv/versions/$(1).*/bin/python$(1) 2>/dev/null | sort -V | tail -n 1),$(shell command -v python$(1)))

.PHONY: all venvs build demo test bench clean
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

bench: build
	$(VENV)/3.13/bin/python bench/compare_numpy.py

clean:
	rm -rf build $(VENV)
