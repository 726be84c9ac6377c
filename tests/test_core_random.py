"""The per-thread random generator: manual_seed, rand, randn, randint.

The streams after a seed are fixed value for value. Besides the known
sequences, a pure-Python model of the engine and of the three distributions
(canonical uniform from two draws, the polar normal method with its spare,
rejection for integers) checks every range, including the wide ones."""

import math
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import tesmo

FLOATING = [tesmo.float32, tesmo.float64]
NOT_FLOATING = [tesmo.int32, tesmo.int64, tesmo.bool]
INT64_MIN, INT64_MAX = -2**63, 2**63 - 1


class MT19937:
    """The 32-bit Mersenne Twister with its standard seeding."""

    def __init__(self, seed):
        self.state = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            prev = self.state[-1]
            self.state.append((1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF)
        self.index = 624

    def _twist(self):
        s = self.state
        for i in range(624):
            y = (s[i] & 0x80000000) | (s[(i + 1) % 624] & 0x7FFFFFFF)
            s[i] = s[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
        self.index = 0

    def __call__(self):
        if self.index >= 624:
            self._twist()
        y = self.state[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        return y ^ (y >> 18)


def canonical(g):
    w1 = g()
    w2 = g()
    u = (float(w1) + float(w2) * 2.0**32) / 2.0**64
    return u if u < 1.0 else math.nextafter(1.0, 0.0)


def normals(g, n):
    out = []
    while len(out) < n:
        while True:
            x = 2.0 * canonical(g) - 1.0
            y = 2.0 * canonical(g) - 1.0
            r2 = x * x + y * y
            if 0.0 < r2 <= 1.0:
                break
        m = math.sqrt(-2.0 * math.log(r2) / r2)
        out += [y * m, x * m]
    return out[:n]


def uniform_up_to(g, r):
    engine_max = 2**32 - 1
    if r < engine_max:
        values = r + 1
        scaling = engine_max // values
        past = values * scaling
        while True:
            w = g()
            if w < past:
                return w // scaling
    if r == engine_max:
        return g()
    while True:
        high = 2**32 * uniform_up_to(g, r >> 32)
        v = high + g()
        if high <= v <= r:
            return v


def model_randint(seed, low, high, n):
    g = MT19937(seed)
    return [low + uniform_up_to(g, high - 1 - low) for _ in range(n)]


def low_32_bits(v):
    v &= 0xFFFFFFFF
    return v - 2**32 if v >= 2**31 else v


# ---------------------------------------------------------------- the engine

def test_engine_model_check_value():
    g = MT19937(5489)
    for _ in range(9999):
        g()
    assert g() == 4123659995


def test_engine_model_agrees_with_numpy_seeding():
    # RandomState seeds an int the standard way; its full 32-bit range is
    # one raw draw each.
    raw = np.random.RandomState(42).randint(0, 2**32, size=4, dtype=np.uint64).tolist()
    g = MT19937(42)
    assert [g() for _ in range(4)] == raw == [1608637542, 3421126067, 4083286876, 787846414]


def test_engine_check_value_through_full_range_randint():
    # a range of exactly 2^32 values takes one raw draw per element
    tesmo.manual_seed(5489)
    draws = tesmo.randint(0, 2**32, (10000,)).tolist()
    assert draws[-1] == 4123659995
    g = MT19937(5489)
    assert draws[:1500] == [float(g()) for _ in range(1500)]


# ---------------------------------------------------------------- known sequences

def test_rand_after_seed_42():
    tesmo.manual_seed(42)
    assert tesmo.rand(3, dtype=tesmo.float64).tolist() == [
        0.796542984287846, 0.18343478789336848, 0.7796909976126613]
    tesmo.manual_seed(42)
    assert tesmo.rand(3).tolist() == [
        0.7965430021286011, 0.18343478441238403, 0.7796909809112549]


def test_randn_after_seed_42():
    tesmo.manual_seed(42)
    assert tesmo.randn(4, dtype=tesmo.float64).tolist() == [
        -0.5502344944204935, 0.5154330696912013, 0.47386085566622227, 1.368450122216075]


def test_randn_drops_the_spare_of_an_odd_count():
    tesmo.manual_seed(42)
    first = tesmo.randn(3, dtype=tesmo.float64).tolist()
    second = tesmo.randn(1, dtype=tesmo.float64).tolist()
    assert first == [-0.5502344944204935, 0.5154330696912013, 0.47386085566622227]
    assert second == [-0.9168268732486897]


def test_randint_after_seed_42():
    tesmo.manual_seed(42)
    assert tesmo.randint(0, 10, (8,)).tolist() == [3, 7, 9, 1, 7, 7, 5, 5]


@pytest.mark.parametrize("seed", [7, 2**32 + 7, 2**64 - 2**32 + 7])
def test_seed_uses_low_32_bits(seed):
    tesmo.manual_seed(7)
    expected = tesmo.rand(5, dtype=tesmo.float64).tolist()
    tesmo.manual_seed(seed)
    assert tesmo.rand(5, dtype=tesmo.float64).tolist() == expected


def test_seed_above_2_32_matches_model():
    tesmo.manual_seed(2**40 + 123)
    g = MT19937(123)
    assert tesmo.rand(6, dtype=tesmo.float64).tolist() == [canonical(g) for _ in range(6)]


# ---------------------------------------------------------------- against the model

@pytest.mark.parametrize("seed", [0, 1, 42, 2**32 - 1])
def test_rand_matches_model(seed):
    tesmo.manual_seed(seed)
    got = tesmo.rand(2, 50, dtype=tesmo.float64).tolist()
    g = MT19937(seed)
    flat = [canonical(g) for _ in range(100)]
    assert got == [flat[:50], flat[50:]]
    tesmo.manual_seed(seed)
    assert tesmo.rand(100).tolist() == [float(np.float32(u)) for u in flat]


@pytest.mark.parametrize("seed", [0, 5, 42])
@pytest.mark.parametrize("n", [1, 2, 7, 300])
def test_randn_matches_model(seed, n):
    tesmo.manual_seed(seed)
    got = tesmo.randn(n, dtype=tesmo.float64).tolist()
    assert got == normals(MT19937(seed), n)
    tesmo.manual_seed(seed)
    assert tesmo.randn(n).tolist() == [float(np.float32(v)) for v in normals(MT19937(seed), n)]


def test_randn_consumes_ceil_half_pairs():
    # randn(3) uses two pairs' worth of draws; the next call starts fresh.
    tesmo.manual_seed(9)
    tesmo.randn(3, dtype=tesmo.float64)
    after = tesmo.rand(2, dtype=tesmo.float64).tolist()
    g = MT19937(9)
    normals(g, 4)
    assert after == [canonical(g), canonical(g)]


RANGES = [
    (0, 1), (5, 6), (0, 2), (0, 10), (-3, 4), (0, 7919),
    (0, 2**31), (-2**31, 2**31 - 1), (-2**31, 2**31),         # just below / at 2^32 - 1
    (0, 2**32), (0, 2**32 + 1), (10, 2**33 + 17),             # upscaling
    (-2**62, 2**62), (INT64_MIN, INT64_MAX), (INT64_MIN + 1, INT64_MAX),
    (INT64_MAX - 3, INT64_MAX), (INT64_MIN, INT64_MIN + 2),
]


@pytest.mark.parametrize("low,high", RANGES)
def test_randint_matches_model(low, high):
    tesmo.manual_seed(1234)
    got = tesmo.randint(low, high, (40,)).tolist()
    assert got == [float(v) for v in model_randint(1234, low, high, 40)]
    if max(abs(low), abs(high)) < 2**53:  # exact through the doubles of tolist
        assert all(low <= v <= high - 1 for v in got)


def test_randint_wide_range_exact_int64_values():
    # tolist goes through doubles; a one-element read keeps the low bits
    # visible through the int32 store of the same draws.
    tesmo.manual_seed(77)
    got = tesmo.randint(INT64_MIN, INT64_MAX, (30,), dtype=tesmo.int32).tolist()
    expected = model_randint(77, INT64_MIN, INT64_MAX, 30)
    assert got == [float(low_32_bits(v)) for v in expected]
    # the upscaling branch really produced values beyond 32 bits
    assert any(abs(v) > 2**40 for v in expected)


def test_randint_int32_keeps_low_32_bits():
    tesmo.manual_seed(3)
    got = tesmo.randint(-2**31, 2**31, (50,), dtype=tesmo.int32).tolist()
    assert got == [float(low_32_bits(v)) for v in model_randint(3, -2**31, 2**31, 50)]
    tesmo.manual_seed(3)
    got = tesmo.randint(0, 2**33, (50,), dtype=tesmo.int32).tolist()
    assert got == [float(low_32_bits(v)) for v in model_randint(3, 0, 2**33, 50)]


@pytest.mark.parametrize("dtype,convert", [
    (tesmo.float32, lambda v: float(np.float32(v))),
    (tesmo.float64, float),
    (tesmo.int64, float),
    (tesmo.bool, lambda v: float(v != 0)),
])
def test_randint_stores_by_dtype(dtype, convert):
    tesmo.manual_seed(11)
    got = tesmo.randint(-2**60, 2**60, (20,), dtype=dtype)
    assert got.dtype == dtype
    assert got.tolist() == [convert(v) for v in model_randint(11, -2**60, 2**60, 20)]


def test_randint_bool_true_where_one():
    tesmo.manual_seed(5)
    got = tesmo.randint(0, 2, (64,), dtype=tesmo.bool).tolist()
    assert got == [float(v) for v in model_randint(5, 0, 2, 64)]


def test_randint_single_value_still_draws():
    tesmo.manual_seed(8)
    assert tesmo.randint(5, 6, (4,)).tolist() == [5.0] * 4
    after = tesmo.rand(1, dtype=tesmo.float64).tolist()
    g = MT19937(8)
    for _ in range(4):
        g()
    assert after == [canonical(g)]


# ---------------------------------------------------------------- results

def test_rand_float64_stays_below_one_and_shapes():
    tesmo.manual_seed(0)
    t = tesmo.rand(2, 3, 4, dtype=tesmo.float64)
    assert t.shape == (2, 3, 4) and t.is_contiguous and t.dtype == tesmo.float64
    a = np.array(t.tolist())
    assert ((a >= 0) & (a < 1)).all()
    assert tesmo.rand(3).dtype == tesmo.float32


@pytest.mark.parametrize("maker", [tesmo.rand, tesmo.randn])
@pytest.mark.parametrize("dtype", FLOATING)
def test_zero_size_draws_nothing(maker, dtype):
    tesmo.manual_seed(21)
    t = maker(3, 0, dtype=dtype)
    assert t.shape == (3, 0)
    assert tesmo.rand(1, dtype=tesmo.float64).tolist() == [canonical(MT19937(21))]


def test_zero_d_results():
    tesmo.manual_seed(4)
    assert tesmo.rand().shape == ()
    assert tesmo.randint(5, ()).shape == ()
    assert tesmo.randint(1, 5, []).shape == ()


def test_randn_statistics():
    tesmo.manual_seed(123)
    a = np.array(tesmo.randn(200000, dtype=tesmo.float64).tolist())
    assert abs(a.mean()) < 0.01 and abs(a.std() - 1) < 0.01


# ---------------------------------------------------------------- failures

@pytest.mark.parametrize("dtype", NOT_FLOATING)
@pytest.mark.parametrize("name", ["rand", "randn"])
def test_floating_only(name, dtype):
    maker = getattr(tesmo, name)
    msg = f"{name} only supports floating point dtypes"
    for args, kwargs in [((2, 2, dtype), {}), ((2, 2), {"dtype": dtype}), ((0,), {"dtype": dtype})]:
        with pytest.raises(ValueError) as info:
            maker(*args, **kwargs)
        assert str(info.value) == msg


def test_refused_rand_draws_nothing():
    tesmo.manual_seed(6)
    with pytest.raises(ValueError):
        tesmo.rand(5, dtype=tesmo.int32)
    with pytest.raises(ValueError):
        tesmo.randn(5, dtype=tesmo.bool)
    assert tesmo.rand(1, dtype=tesmo.float64).tolist() == [canonical(MT19937(6))]


@pytest.mark.parametrize("low,high", [(3, 3), (4, 3), (INT64_MAX, INT64_MIN)])
def test_randint_empty_range(low, high):
    tesmo.manual_seed(2)
    with pytest.raises(ValueError) as info:
        tesmo.randint(low, high, (3,))
    assert str(info.value) == "low must be less than high"
    assert tesmo.rand(1, dtype=tesmo.float64).tolist() == [canonical(MT19937(2))]


@pytest.mark.parametrize("seed", [-1, 1.5, None, "1", 2**64])
def test_manual_seed_refuses_non_unsigned(seed):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tesmo.manual_seed(seed)


def test_dtype_code_outside_members_is_refused():
    bogus = tesmo.dtype(7)
    with pytest.raises(ValueError, match="rand only supports"):
        tesmo.rand(3, dtype=bogus)


def test_huge_sizes_raise_memory_error():
    for maker in (tesmo.rand, tesmo.randn):
        with pytest.raises(MemoryError):
            maker(2**62, 2**62)
        with pytest.raises(MemoryError):
            maker(2**61)
    with pytest.raises(MemoryError):
        tesmo.randint(10, (2**40, 2**40))


# ---------------------------------------------------------------- threads

def test_streams_are_per_thread():
    tesmo.manual_seed(42)
    first = tesmo.rand(2, dtype=tesmo.float64).tolist()
    results = {}

    def worker(name, seed):
        tesmo.manual_seed(seed)
        results[name] = tesmo.rand(3, dtype=tesmo.float64).tolist()

    threads = [threading.Thread(target=worker, args=(i, 99)) for i in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    g = MT19937(99)
    expected = [canonical(g) for _ in range(3)]
    assert all(results[i] == expected for i in range(3))
    # the main thread's stream went on untouched by the workers' seeding
    rest = tesmo.rand(1, dtype=tesmo.float64).tolist()
    g = MT19937(42)
    assert first + rest == [canonical(g) for _ in range(3)]


def test_unseeded_processes_differ():
    env = dict(os.environ)
    moddir = os.path.dirname(os.path.dirname(os.path.abspath(tesmo.__file__)))
    env["PYTHONPATH"] = os.pathsep.join(p for p in (moddir, env.get("PYTHONPATH")) if p)
    code = "import tesmo; print(tesmo.rand(4, dtype=tesmo.float64).tolist())"
    outs = {subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                           env=env, timeout=60, check=True).stdout for _ in range(3)}
    assert len(outs) == 3
