"""Times tesmo against NumPy on the same work in one process.

Every case builds its inputs once, then the two sides run in interleaved
repetitions; the table shows each side's median time and the ratio
tesmo / NumPy (below 1 means tesmo is faster).

    python bench/compare_numpy.py [--threads N] [substring ...]

Substrings keep only the cases whose name contains one of them. --threads N
runs both libraries on N threads: the script starts itself again with
OMP_NUM_THREADS and OPENBLAS_NUM_THREADS set to N, since each runtime reads
its thread count once, when it is loaded.
"""
import argparse
import importlib
import os
import pathlib
import statistics
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def load_cases():
    cases = []
    for path in sorted((HERE / "cases").glob("*.py")):
        module = importlib.import_module(f"cases.{path.stem}")
        cases.extend(module.CASES)
    return cases


def median_times(tesmo_fn, numpy_fn, budget=0.6, max_reps=200, block=4, settle=0.0):
    """Alternating blocks of a few calls per side. Each library's worker
    threads keep spinning for a while after a call; a block lets that tail
    fall on the first call of the other side's block, and the median skips it.
    The side that goes first changes every round, so neither always runs on
    the caches and clock the other left behind. Where both sides run threads
    for long, an untimed pause of settle seconds before each block lets the
    other side's threads go idle first."""
    tesmo_fn(), numpy_fn()  # warm up caches, page pools and thread teams
    t_times, n_times = [], []
    sides = [(tesmo_fn, t_times), (numpy_fn, n_times)]
    start = time.perf_counter()
    while len(t_times) < max_reps and (len(t_times) < 8 or time.perf_counter() - start < budget):
        sides.reverse()
        for fn, times in sides:
            time.sleep(settle)
            for _ in range(block):
                t0 = time.perf_counter()
                fn()
                times.append(time.perf_counter() - t0)
    return statistics.median(t_times), statistics.median(n_times)


def fmt(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:8.2f} {unit}"
    return f"{seconds / 1e-9:8.0f} ns"


THREAD_VARIABLES = ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS")


def run_on_threads(threads):
    """Starts this script again with both runtimes limited to threads, unless
    that is already so."""
    wanted = str(threads)
    if all(os.environ.get(name) == wanted for name in THREAD_VARIABLES):
        return
    env = dict(os.environ, **{name: wanted for name in THREAD_VARIABLES})
    os.execve(sys.executable, [sys.executable, *sys.argv], env)


def thread_note(from_flag):
    omp = os.environ.get("OMP_NUM_THREADS")
    if from_flag:
        return f"threads: {omp} for both libraries (--threads set {' and '.join(THREAD_VARIABLES)})"
    if omp is None:
        return f"threads: OpenMP default ({os.cpu_count()} cores)"
    blas = os.environ.get("OPENBLAS_NUM_THREADS", "unset")
    return f"threads: OMP_NUM_THREADS={omp}, OPENBLAS_NUM_THREADS={blas} from the environment"


def main(filters, threads_from_flag):
    import numpy as np

    import tesmo

    deps = np.show_config(mode="dicts").get("Build Dependencies", {})
    blas_info = deps.get("blas", {})
    blas = f"{blas_info.get('name', '?')} {blas_info.get('version', '')}".strip()
    names = ", ".join(sorted({info["name"] for info in deps.values()
                              if isinstance(info, dict) and "name" in info}))
    print(f"tesmo vs NumPy {np.__version__} (deps: {names}); NumPy's BLAS: {blas}; "
          f"{thread_note(threads_from_flag)}; load average {os.getloadavg()[0]:.1f}")
    print(f"{'case':44} {'tesmo':>11} {'numpy':>11} {'ratio':>7}")
    for name, setup in load_cases():
        if filters and not any(f in name for f in filters):
            continue
        tesmo_fn, numpy_fn = setup(tesmo, np)
        t, n = median_times(tesmo_fn, numpy_fn, settle=getattr(setup, "settle", 0.0))
        print(f"{name:44} {fmt(t)} {fmt(n)} {t / n:7.2f}", flush=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Time tesmo against NumPy.")
    parser.add_argument("--threads", type=int, help="threads for both libraries")
    parser.add_argument("filters", nargs="*", help="keep cases whose name contains one")
    args = parser.parse_args()
    if args.threads is not None:
        if args.threads < 1:
            parser.error("--threads needs a count of at least 1")
        run_on_threads(args.threads)
    main(args.filters, args.threads is not None)
