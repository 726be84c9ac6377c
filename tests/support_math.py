"""Helpers shared by the math tests: NumPy twins of the element types."""
import numpy as np

import tesmo
from support import run_python

NP_TYPES = {
    tesmo.float32: np.float32,
    tesmo.float64: np.float64,
    tesmo.int32: np.int32,
    tesmo.int64: np.int64,
    tesmo.bool: np.bool_,
}
FLOATING = [tesmo.float32, tesmo.float64]


def to_tesmo(array, dtype):
    return tesmo.tensor(np.asarray(array).tolist(), dtype=dtype)


def to_numpy(t):
    return np.array(t.tolist(), dtype=NP_TYPES[t.dtype]).reshape(t.shape)


def outputs_under_threads(monkeypatch, script, thread_counts=("1", "3", "8")):
    """The standard output of script in a fresh interpreter per OpenMP team size."""
    outputs = []
    for threads in thread_counts:
        monkeypatch.setenv("OMP_NUM_THREADS", threads)
        run = run_python(script)
        assert run.returncode == 0, run.stderr
        outputs.append(run.stdout)
    return outputs
