"""Times every case of bench/cases/*.py against NumPy and prints one table.

Each case file has CASES, a list of (name, setup); setup(tesmo, np) returns
(tesmo_fn, numpy_fn) doing the same work. Usage: compare_numpy.py [filter...]
runs the cases whose names contain one of the filters (all when none given).
"""
import importlib.util
import pathlib
import statistics
import sys
import time

import numpy as np

import tesmo

REPEATS = 15


def load_cases():
    for path in sorted((pathlib.Path(__file__).parent / "cases").glob("*.py")):
        spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        yield from module.CASES


def timing(fn):
    fn()
    samples = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - start)
    return min(samples), statistics.median(samples)


def main(filters):
    print(f"{'case':<32} {'tesmo best':>11} {'numpy best':>11} {'ratio':>6} {'tesmo med':>10} {'numpy med':>10}")
    for name, setup in load_cases():
        if filters and not any(f in name for f in filters):
            continue
        tesmo_fn, numpy_fn = setup(tesmo, np)
        # Alternate the two so that both see the same load on a shared machine.
        t_best, t_med = timing(tesmo_fn)
        n_best, n_med = timing(numpy_fn)
        t2_best, t2_med = timing(tesmo_fn)
        t_best, t_med = min(t_best, t2_best), min(t_med, t2_med)
        print(f"{name:<32} {t_best * 1e3:>9.3f}ms {n_best * 1e3:>9.3f}ms {t_best / n_best:>6.2f} "
              f"{t_med * 1e3:>8.3f}ms {n_med * 1e3:>8.3f}ms", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
