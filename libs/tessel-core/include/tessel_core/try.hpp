#pragma once

// Passing a failure up, the one way the project writes it.
//
//   auto conn = TESSEL_TRY(open_connection(path));     // the value, moved out
//   TESSEL_TRY(stmt.run());                            // a std::expected<void, E>
//   auto id = TESSEL_TRY_MAP(parse(text), map_id);     // the error converted first
//
// TESSEL_TRY(expr) evaluates `expr`, a std::expected. When it holds an error, the enclosing
// function returns that error at once, converted to its own error type the way a return
// statement converts it (sql::Error becomes StorageError's Sqlite case, for instance); otherwise
// the macro yields the value. TESSEL_TRY_MAP(expr, map) returns map(error) instead, for layers
// whose errors do not convert by themselves (`map` is any callable name, overloaded or not).
//
// Both are GCC statement expressions (GCC and Clang). Use them only as a whole statement,
// initialiser, right-hand side of an assignment, condition or returned value: an early return
// from inside a larger expression (a function's arguments) would skip destroying the
// temporaries already built there.

#include <expected>  // IWYU pragma: keep
#include <utility>   // IWYU pragma: keep

#define TESSEL_TRY(...)                                                                         \
  __extension__({                                                                               \
    auto tessel_try_result_ = (__VA_ARGS__);                                                    \
    if (!tessel_try_result_) return ::std::unexpected(::std::move(tessel_try_result_).error()); \
    *::std::move(tessel_try_result_);                                                           \
  })

#define TESSEL_TRY_MAP(expr, map)                                                                    \
  __extension__({                                                                                    \
    auto tessel_try_result_ = (expr);                                                                \
    if (!tessel_try_result_) return ::std::unexpected(map(::std::move(tessel_try_result_).error())); \
    *::std::move(tessel_try_result_);                                                                \
  })
