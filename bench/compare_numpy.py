"""Times tesmo against NumPy on the cases of bench/cases/*.py.

Each case file has a CASES list of (name, setup); setup(tesmo, np) returns
(tesmo_fn, numpy_fn), two callables doing the same work. Prints one row per
case: the best time per call of each and their ratio (below 1: tesmo faster).

    python bench/compare_numpy.py [name-filter]
"""

import importlib.util
import pathlib
import sys
import time

import numpy as np
import tesmo

CASES_DIR = pathlib.Path(__file__).parent / "cases"


def load_cases():
    for path in sorted(CASES_DIR.glob("*.py")):
        spec = importlib.util.spec_from_file_location(f"bench_cases_{path.stem}", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        yield from module.CASES


def best_time(fn, budget=0.4, repeats=5):
    """The best mean time per call over several rounds of about budget/repeats seconds."""
    fn()
    start = time.perf_counter()
    fn()
    once = max(time.perf_counter() - start, 1e-7)
    calls = max(1, int(budget / repeats / once))
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def format_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:8.2f} {unit}"
    return f"{seconds / 1e-9:8.0f} ns"


def main(argv):
    pattern = argv[1] if len(argv) > 1 else ""
    print(f"| {'case':<40} | {'tesmo':>11} | {'numpy':>11} | {'ratio':>6} |")
    print(f"|{'-' * 42}|{'-' * 13}|{'-' * 13}|{'-' * 8}|")
    for name, setup in load_cases():
        if pattern not in name:
            continue
        tesmo_fn, numpy_fn = setup(tesmo, np)
        ours, theirs = best_time(tesmo_fn), best_time(numpy_fn)
        print(f"| {name:<40} | {format_time(ours)} | {format_time(theirs)} | {ours / theirs:6.2f} |",
              flush=True)


if __name__ == "__main__":
    main(sys.argv)
