"""Helpers shared by the math tests: NumPy twins of the element types and a
runner that repeats a script under several OpenMP team sizes."""
import os
import subprocess
import sys

import numpy as np

import tesmo

NP_TYPES = {
    tesmo.float32: np.float32,
    tesmo.float64: np.float64,
    tesmo.int32: np.int32,
    tesmo.int64: np.int64,
    tesmo.bool: np.bool_,
}
TYPES = list(NP_TYPES)
FLOATING = [tesmo.float32, tesmo.float64]


def to_tesmo(array, dtype):
    return tesmo.tensor(np.asarray(array).tolist(), dtype=dtype)


def to_numpy(t):
    return np.array(t.tolist(), dtype=NP_TYPES[t.dtype]).reshape(t.shape)


def outputs_under_threads(script, thread_counts=("1", "3", "8")):
    """The standard output of script run in a fresh interpreter per team size."""
    outputs = []
    for threads in thread_counts:
        env = dict(os.environ, OMP_NUM_THREADS=threads)
        run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                             check=True)
        outputs.append(run.stdout)
    return outputs
