#include <functional>
#include <stdexcept>

#include "core/parallel.h"
#include "math/convert.h"
#include "math/fold.h"
#include "math/reduce.h"

using tesmo_internal::sum_as_double;
using tesmo_internal::sum_type;

namespace {

Tensor scalar_of(DType dtype, double value) {
  Tensor out = empty({}, dtype);
  store_from_double(out, 0, value);
  return out;
}

// Calls f(p, n) with the typed flat buffer of self made contiguous; nothing
// for a code outside 0..4.
template <class F>
void with_elements(Tensor const& self, F&& f) {
  const ContiguousRef src(self);
  dispatch(src->dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    f(static_cast<const T*>(src->data()), static_cast<int64_t>(src->numel()));
  });
}

// The one parallel sum: sums in double of map(element) over blocks fixed by
// the element count, joined in order after the loop, so the total does not
// depend on the team size. Bytes sum to counts, exact in any grouping, so
// they take one slice per thread. int64 elements sum at half the rate of
// the others, so they split from half the usual length.
template <class T, class Map>
double parallel_sum(const T* p, int64_t n, Map map) {
  constexpr auto grouping = std::is_same_v<T, bool_byte> ? FoldGrouping::ByTeam : FoldGrouping::ByLength;
  constexpr int64_t grain = std::is_same_v<T, int64_t> ? kParallelGrain / 2 : kParallelGrain;
  return parallel_reduce<grouping>(
      n, 0.0, [&](int64_t begin, int64_t end) { return sum_as_double(p + begin, end - begin, map); },
      std::plus<double>(), grain);
}

// max() and min(): pieces scanned in parallel and their winners joined in
// flat order by the same rule. Without NaNs that gives the value of one scan,
// in any grouping; beside a NaN the value depends on the grouping, so
// floating elements are cut into blocks fixed by their count, and the result
// is fixed by the elements alone, whatever the team size.
template <bool Largest>
Tensor extreme(Tensor const& self, const char* empty_message) {
  const ContiguousRef src(self);
  if (src->numel() == 0) throw std::runtime_error(empty_message);
  Tensor out = empty({}, self.dtype());
  dispatch(src->dtype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* p = static_cast<const T*>(src->data());
    const int64_t n = static_cast<int64_t>(src->numel());
    struct Winner {
      bool found;
      T value;
    };
    constexpr auto grouping = std::is_floating_point_v<T> ? FoldGrouping::ByLength : FoldGrouping::ByTeam;
    const Winner w = parallel_reduce<grouping>(
        n, Winner{false, T(0)},
        [&](int64_t begin, int64_t end) {
          return begin < end ? Winner{true, tesmo_internal::extreme_value<Largest>(p + begin, end - begin)}
                             : Winner{false, T(0)};
        },
        [](Winner v, Winner x) {
          return !x.found || (v.found && tesmo_internal::keeps<Largest>(v.value, x.value)) ? v : x;
        });
    store_from_double(out, 0, to_double(tesmo_internal::last_equal_zero(p, n, w.value)));
  });
  return out;
}

}  // namespace

Tensor Tensor::all() const {
  bool some_zero = false;
  with_elements(*this, [&](auto p, int64_t n) {
    some_zero = tesmo_internal::any_of_elements(p, n, [](auto x) { return x == 0; });
  });
  return scalar_of(DType::Bool, some_zero ? 0.0 : 1.0);
}

Tensor Tensor::any() const {
  bool some_nonzero = false;
  with_elements(*this, [&](auto p, int64_t n) {
    some_nonzero = tesmo_internal::any_of_elements(p, n, [](auto x) { return x != 0; });
  });
  return scalar_of(DType::Bool, some_nonzero ? 1.0 : 0.0);
}

Tensor Tensor::prod() const {
  Tensor out = empty({}, dtype());
  with_elements(*this, [&](auto p, int64_t n) {
    store_from_double(out, 0, tesmo_internal::product_as_double(p, n));
  });
  return out;
}

Tensor Tensor::sum() const {
  Tensor out = empty({}, sum_type(dtype()));
  with_elements(*this, [&](auto p, int64_t n) {
    store_from_double(out, 0, parallel_sum(p, n, tesmo_internal::AsDouble()));
  });
  return out;
}

Tensor Tensor::mean() const { return sum().div(static_cast<double>(numel())); }

// The squared deviations are rounded as the element-wise steps would store
// them: x - mean into self's type, the square into self's type, then summed.
Tensor Tensor::var(bool unbiased) const {
  const double m = mean().item_double();
  const unsigned long n = numel();
  Tensor s = empty({}, sum_type(dtype()));
  with_elements(*this, [&](auto p, int64_t count) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(p)>>;
    const double total = parallel_sum(p, count, [m](T x) {
      const double d = to_double(to_element<T>(to_double(x) - m));
      return to_double(to_element<T>(d * d));
    });
    store_from_double(s, 0, total);
  });
  unsigned long divisor = unbiased && n > 0 ? n - 1 : n;
  if (divisor == 0) divisor = 1;
  return s.div(static_cast<double>(divisor));
}

Tensor Tensor::std(bool unbiased) const { return var(unbiased).sqrt(); }

Tensor Tensor::max() const {
  return extreme<true>(*this, "cannot perform max on empty tensor");
}

Tensor Tensor::min() const {
  return extreme<false>(*this, "cannot perform min on empty tensor");
}
