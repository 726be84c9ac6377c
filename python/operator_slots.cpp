#include "python/bindings.h"

// `a + b` reaches a registered `__add__` through the interpreter's generic
// slot: a lookup of the name on the type, a bound method made and dropped,
// then the library's overload dispatch with its argument loaders. For two
// tensors that is most of the time of a small call. The number slots set
// here compute tensor op tensor and tensor op built-in number directly;
// everything else (other objects, subclasses, every error) goes through the
// registered methods as the generic slot would: self's forward method first,
// then, for an operand of another type, the other's reflected method, else
// NotImplemented. The subscript slot does the same for `t[key]` with keys
// made of built-in ints and slices, whose reading runs no Python code.
// Assigning a new method to the class later puts the generic slot back.

namespace {

PyTypeObject* tensor_type() { return py::detail::tensor_type_info()->type; }

// The tensor an exact Tensor instance holds, or null.
Tensor const* held_tensor(PyObject* obj) {
  if (Py_TYPE(obj) != tensor_type()) return nullptr;
  auto* inst = reinterpret_cast<py::detail::instance*>(obj);
  if (!inst->simple_layout || !inst->simple_holder_constructed) return nullptr;
  return static_cast<Tensor const*>(inst->simple_value_holder[0]);
}

// type(obj).name(obj, arg) as the interpreter's own slots call it: looked up
// on the type only, bound the way a descriptor binds; NotImplemented when the
// type has no such attribute.
PyObject* call_method(PyObject* obj, const char* name, PyObject* arg) {
  PyObject* key = PyUnicode_InternFromString(name);
  if (!key) return nullptr;
  PyObject* found = _PyType_Lookup(Py_TYPE(obj), key);  // borrowed
  Py_DECREF(key);
  if (!found) Py_RETURN_NOTIMPLEMENTED;
  if (PyType_HasFeature(Py_TYPE(found), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
    PyObject* args[] = {obj, arg};
    return PyObject_Vectorcall(found, args, 2, nullptr);
  }
  descrgetfunc bind = Py_TYPE(found)->tp_descr_get;
  PyObject* callable = bind ? bind(found, obj, reinterpret_cast<PyObject*>(Py_TYPE(obj)))
                            : Py_NewRef(found);
  if (!callable) return nullptr;
  PyObject* result = PyObject_CallOneArg(callable, arg);
  Py_DECREF(callable);
  return result;
}

// The number a built-in float or int stands for, as the registered scalar
// overloads read it; false for any other object, and for an int beyond the
// range of a double (the registered methods then decide).
bool exact_number(PyObject* obj, double& value) {
  if (PyFloat_CheckExact(obj)) {
    value = PyFloat_AS_DOUBLE(obj);
    return true;
  }
  if (!PyLong_CheckExact(obj)) return false;
  value = PyLong_AsDouble(obj);
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

PyObject* to_python(Tensor&& result) {
  return py::detail::type_caster<Tensor>::cast(std::move(result), py::return_value_policy::move, {})
      .ptr();
}

using TensorOp = Tensor (Tensor::*)(Tensor const&) const;
using ScalarOp = Tensor (Tensor::*)(double) const;

// One binary operator: tensor op tensor, tensor op number and number op
// tensor straight away, anything else through the registered methods
// `forward` and `reflected` (null: the class has no reflected method).
template <TensorOp with_tensor, ScalarOp with_scalar, ScalarOp reflected_scalar, const char* forward,
          const char* reflected>
struct BinarySlot {
  // The direct result, or null when it has to go through the methods; an
  // error raised here is raised again there, with the methods' translation.
  static PyObject* direct(PyObject* a, PyObject* b) {
    double value;
    try {
      if (Tensor const* x = held_tensor(a)) {
        if (Tensor const* y = held_tensor(b)) return to_python((x->*with_tensor)(*y));
        if (exact_number(b, value)) return to_python((x->*with_scalar)(value));
      } else if (reflected_scalar) {
        if (Tensor const* y = held_tensor(b); y && exact_number(a, value))
          return to_python((y->*reflected_scalar)(value));
      }
    } catch (...) {
    }
    return nullptr;
  }

  static PyObject* call(PyObject* a, PyObject* b) {
    if (PyObject* result = direct(a, b)) return result;
    if (PyErr_Occurred()) return nullptr;
    if (PyObject_TypeCheck(a, tensor_type())) {
      PyObject* result = call_method(a, forward, b);
      if (result != Py_NotImplemented) return result;
      Py_DECREF(result);
    }
    if (reflected && Py_TYPE(a) != Py_TYPE(b) && PyObject_TypeCheck(b, tensor_type()))
      return call_method(b, reflected, a);
    Py_RETURN_NOTIMPLEMENTED;
  }
};

constexpr char kAdd[] = "__add__", kRadd[] = "__radd__", kSub[] = "__sub__", kRsub[] = "__rsub__",
               kMul[] = "__mul__", kRmul[] = "__rmul__", kDiv[] = "__truediv__";

using Add = BinarySlot<&Tensor::add, &Tensor::add, &Tensor::add, kAdd, kRadd>;
using Sub = BinarySlot<&Tensor::sub, &Tensor::sub, &Tensor::rsub, kSub, kRsub>;
using Mul = BinarySlot<&Tensor::mul, &Tensor::mul, &Tensor::mul, kMul, kRmul>;
using Div = BinarySlot<&Tensor::div, &Tensor::div, nullptr, kDiv, nullptr>;

// Whether reading key as an index runs no Python code: a built-in int, a
// slice of built-in ints and None, or a tuple of those.
bool plain_key(PyObject* key, bool in_tuple = false) {
  if (PyLong_CheckExact(key)) return true;
  if (PySlice_Check(key)) {
    auto* slice = reinterpret_cast<PySliceObject*>(key);
    for (PyObject* part : {slice->start, slice->stop, slice->step})
      if (part != Py_None && !PyLong_CheckExact(part)) return false;
    return true;
  }
  if (in_tuple || !PyTuple_CheckExact(key)) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(key); ++i)
    if (!plain_key(PyTuple_GET_ITEM(key, i), true)) return false;
  return true;
}

PyObject* subscript(PyObject* self, PyObject* key) {
  if (Tensor const* t = held_tensor(self); t && plain_key(key)) {
    try {
      return to_python(tensor_getitem(*t, py::reinterpret_borrow<py::object>(key)));
    } catch (...) {
      // Raised again below by the registered method, with its translation.
      PyErr_Clear();
    }
  }
  return call_method(self, "__getitem__", key);
}

}  // namespace

void install_operator_slots(py::handle tensor_class) {
  auto* type = reinterpret_cast<PyTypeObject*>(tensor_class.ptr());
  PyNumberMethods* number = type->tp_as_number;
  number->nb_add = &Add::call;
  number->nb_subtract = &Sub::call;
  number->nb_multiply = &Mul::call;
  number->nb_true_divide = &Div::call;
  type->tp_as_mapping->mp_subscript = &subscript;
  PyType_Modified(type);
}
