"""A short tour: make tensors, look at their layout, view them without copying."""
import sys

import tesmo

print(f"tesmo under Python {sys.version.split()[0]}")

x = tesmo.tensor([[1, 2, 3], [4, 5, 6]])
print("x =", x)
print("shape", x.shape, "strides", x.stride(), "dtype", x.dtype, "device", x.device)

xt = x.T
print("x.T =", xt)
print("x.T is contiguous:", xt.is_contiguous, "-> contiguous() strides", xt.contiguous().stride())
print("x.T.reshape(6) =", xt.reshape(6).tolist())

print("eye(3, dtype=int64) =", tesmo.eye(3, dtype=tesmo.int64))
print("arange(0, 1, 0.25) =", tesmo.arange(0, 1, 0.25).tolist())
print("linspace(0, 1, 5, float64) =", tesmo.linspace(0, 1, 5, tesmo.float64).tolist())
print("full((2, 2), 7, int32) =", tesmo.full((2, 2), 7, tesmo.int32))
print("zeros(2, 1, 3).squeeze().shape =", tesmo.zeros(2, 1, 3).squeeze().shape)
print("x.unsqueeze(0).shape =", x.unsqueeze(0).shape, "item of a 0-d tensor:", tesmo.tensor(2.5).item())

a = tesmo.tensor([1, 2, 3], dtype=tesmo.int32)
b = tesmo.tensor([0.5, 2.0, 4.0])
print("a + b =", (a + b).tolist(), "a / 2 =", (a / 2).tolist(), "(int32 keeps truncating)")
print("a > 1 =", (a > 1).tolist(), "b.sqrt() =", b.sqrt().tolist(), "b.clamp(1, 3) =", b.clamp(1, 3).tolist())
a += 10
print("after a += 10:", a.tolist(), "1 - bool tensor:", (1 - tesmo.tensor([True, False], dtype=tesmo.bool)).tolist())
