#pragma once

namespace tessel_core {

// One visitor for std::visit, made of several lambdas.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tessel_core
