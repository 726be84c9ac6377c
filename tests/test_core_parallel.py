"""Where parallel loops run, and that the process survives around them:
forked children, many Python threads, memory and thread limits, allocation
failures while a loop runs. Every scenario runs in a child interpreter with a
timeout, so a hang or a crash reports instead of taking pytest down."""
import os
import pathlib
import shutil
import subprocess

import pytest

from support import run_python

SANITIZED = bool(os.environ.get("TESMO_SANITIZE"))

# Runs work() in a forked child, which must finish within 30 s and print the
# value it computes; the child is killed if it hangs.
FORK = r"""
import os, signal, sys, time, threading, warnings
import tesmo
warnings.simplefilter("ignore", DeprecationWarning)  # fork of a threaded process

def in_child(work):
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        try:
            os.write(w, repr(work()).encode())
        finally:
            os._exit(0)
    os.close(w)
    deadline = time.monotonic() + 30
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return "hung"
        time.sleep(0.01)
    with os.fdopen(r) as f:
        return f.read()

def elementwise():
    return (tesmo.ones(1 << 20) * 2).sum().item()

def matmul():
    return (tesmo.ones(300, 300) @ tesmo.ones(300, 300)).sum().item()

def threads_now():
    return len(os.listdir("/proc/self/task"))
"""


@pytest.mark.parametrize("before", ["elementwise", "matmul"])
@pytest.mark.parametrize("from_thread", [False, True], ids=["main-thread", "worker-thread"])
def test_forked_child_computes_after_parent_used_its_team(before, from_thread):
    run = run_python(FORK + f"""
def fork_both():
    {before}()
    return in_child(elementwise), in_child(matmul)
if {from_thread}:
    out = []
    t = threading.Thread(target=lambda: out.append(fork_both()))
    t.start(); t.join()
    got = out[0]
else:
    got = fork_both()
print(got)
# the parent still computes, on its team
print(elementwise(), threads_now() > 1)
""", timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n")[:2] == [repr((repr(2.0 * (1 << 20)), repr(300.0**3))), "2097152.0 True"]


def test_forked_child_runs_loops_on_its_own_thread():
    run = run_python(FORK + """
elementwise()
print(in_child(lambda: (elementwise(), matmul(), threads_now())))
""", timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == repr((2.0 * (1 << 20), 300.0**3, 1))


def test_process_pool_with_fork_after_computing():
    run = run_python(FORK + """
import concurrent.futures, multiprocessing
elementwise()
pool = concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("fork"))
try:
    print([f.result(timeout=60) for f in [pool.submit(elementwise) for _ in range(4)]])
except BaseException:
    for p in pool._processes.values():
        p.kill()
    raise
pool.shutdown()
""", timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == repr([2.0 * (1 << 20)] * 4)


# Sums of float32 split among threads depend on the split; the split is the
# same wherever the loop runs: on the main thread's team, handed over from
# another thread, or in a forked child on one thread.
def test_results_do_not_depend_on_which_thread_runs_the_loop():
    run = run_python(FORK + """
import numpy as np
data = np.random.default_rng(3).standard_normal(1 << 21).astype(np.float32).tolist()
x = tesmo.tensor(data)
def fingerprint():
    m = x.view(1024, 2048)
    return x.sum().item(), x.var().item(), m.sum(1).sum().item(), (m @ m.t()).sum().item()
here = fingerprint()
out = []
t = threading.Thread(target=lambda: out.append(fingerprint())); t.start(); t.join()
print(here == out[0] == eval(in_child(fingerprint)), here)
""", timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("True")


def test_many_python_threads_share_a_bounded_number_of_workers():
    run = run_python("""
import os, threading, time, tesmo
x = tesmo.ones(1 << 20)
(x + 1).sum()
results = []
gate = threading.Barrier(64)
def work():
    gate.wait()
    results.append(((x + 1) * 2).sum().item())
    time.sleep(0.5)
threads = [threading.Thread(target=work) for _ in range(64)]
for t in threads:
    t.start()
time.sleep(0.3)
print(len(os.listdir("/proc/self/task")) - 65, os.cpu_count())
for t in threads:
    t.join()
print(results == [4.0 * (1 << 20)] * 64)
""", timeout=120)
    assert run.returncode == 0, run.stderr
    extra, cores = map(int, run.stdout.split("\n")[0].split())
    # the main thread's workers, one helper thread and its workers
    assert extra <= 2 * cores
    assert run.stdout.split("\n")[1] == "True"


LIMITED = r"""
import resource, threading, tesmo
threading.stack_size(1 << 18)
def limit_address_space(extra_mib):
    with open("/proc/self/status") as f:
        used = next(int(l.split()[1]) << 10 for l in f if l.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (used + (extra_mib << 20),) * 2)
def outcome(call):
    try:
        return repr(call())
    except MemoryError:
        return "MemoryError"
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime needs more address space than any limit")
@pytest.mark.parametrize("warm", [True, False], ids=["team-started-before", "no-team-yet"])
def test_python_threads_under_an_address_space_limit(warm):
    run = run_python(LIMITED + f"""
x = tesmo.ones(1 << 20)
if {warm}:
    (x + 1).sum()
limit_address_space(160)
outcomes = []
def work():
    outcomes.append(outcome(lambda: ((x + 1) * 2).sum().item()))
threads = []
for _ in range(48):
    t = threading.Thread(target=work)
    try:
        t.start()
    except RuntimeError:  # Python's own thread may be refused too
        break
    threads.append(t)
for t in threads:
    t.join()
print(len(outcomes) == len(threads) > 0, sorted(set(outcomes)))
""", timeout=120)
    assert run.returncode == 0, run.stderr
    ok, outcomes = run.stdout.split(" ", 1)
    assert ok == "True"
    assert set(eval(outcomes)) <= {repr(4.0 * (1 << 20)), "MemoryError"}


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime needs more address space than any limit")
def test_no_room_for_a_team_runs_loops_on_the_calling_thread():
    run = run_python(LIMITED + """
import os
limit_address_space(24)
x = tesmo.ones(1 << 20)
print(outcome(lambda: ((x + 1) * 2).sum().item()), outcome(lambda: (x.view(1024, 1024) @ x.view(1024, 1024)).sum().item()))
print(len(os.listdir("/proc/self/task")))
""", timeout=120)
    assert run.returncode == 0, run.stderr
    first, threads = run.stdout.split("\n")[:2]
    assert set(first.split()) <= {repr(4.0 * (1 << 20)), repr(1024.0**3), "MemoryError"}
    assert threads == "1"


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime needs more address space than any limit")
def test_memory_filled_up_gives_memory_error_or_results():
    run = run_python(LIMITED + """
t = tesmo.rand(64, 64, 64)
t.permute(1, 0, 2).contiguous()
limit_address_space(64)
filler = []
try:
    while True:
        filler.append(bytearray(1 << 20))
except MemoryError:
    pass
seen = set()
for i in range(120):
    if filler and i % 6 == 0:
        del filler[-1]
    seen.add(outcome(lambda: t.permute(1, 0, 2).contiguous().shape))
    seen.add(outcome(lambda: t.permute(2, 1, 0)[1:, ::2].sum().item() is not None))
    seen.add(outcome(lambda: len(tesmo.split(t.permute(1, 2, 0), 3, 1))))
print(sorted(seen))
""", timeout=120)
    assert run.returncode == 0, run.stderr
    assert set(eval(run.stdout)) <= {"(64, 64, 64)", "True", "22", "MemoryError"}


# A malloc that fails on the worker threads of a parallel region: any
# allocation made inside a loop shows up as a failure there, which would end
# the process.
FAILING_MALLOC = r"""
#include <omp.h>
#include <stddef.h>
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t n) {
  if (omp_in_parallel() && omp_get_thread_num() > 0) return nullptr;
  return __libc_malloc(n);
}
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime owns malloc")
def test_nothing_allocates_inside_a_parallel_loop(tmp_path):
    compiler = shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    source = tmp_path / "failing_malloc.cpp"
    source.write_text(FAILING_MALLOC)
    library = tmp_path / "failing_malloc.so"
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-fopenmp", str(source), "-o", str(library)],
                   check=True)
    os.environ["LD_PRELOAD"] = str(library)
    try:
        run = run_python("""
import tesmo
t = tesmo.rand(64, 64, 64)
p = t.permute(1, 0, 2)
u = t.clone()
checks = [
    p.contiguous().sum().item() == t.sum().item(),
    (p + p).contiguous().shape == (64, 64, 64),
    u.permute(2, 0, 1).add_(1.0) is not None,
    u.permute(2, 0, 1).fill_(2.0) is not None and u.sum().item() == 2.0 * 64**3,
    t[::2, 1:, ::-1].shape == (32, 63, 64),
    tesmo.cat([p, t], 1).shape == (64, 128, 64),
    len(tesmo.split(p, 3, 2)) == 22,
    (t.view(512, 512) @ t.view(512, 512)).shape == (512, 512),
    tesmo.randn(1 << 20).shape == (1 << 20,),
    t.sum(1).shape == (64, 64),
]
u[::2, 1:] = 0.0
u[1::2] = p[1::2]
print(checks)
""", timeout=120)
    finally:
        del os.environ["LD_PRELOAD"]
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == repr([True] * 10)
