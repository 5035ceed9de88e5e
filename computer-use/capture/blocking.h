#pragma once
// Runs an operation away from the calling thread and waits for its outcome, so
// that a synchronous caller can use work that must not run on its own thread.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <thread>
#include <type_traits>
#include <utility>

// Runs operation on a new detached thread and blocks the caller, without a
// time limit, until it has ended. Returns the operation's value, or rethrows
// the very exception object it threw (of any type), unwrapped. The calling
// thread must not be one the operation depends on.
template <typename Operation>
[[nodiscard]] std::invoke_result_t<Operation&> blocking(Operation operation) {
  using Result = std::invoke_result_t<Operation&>;
  static_assert(!std::is_void_v<Result>, "blocking() hands back a value");

  // Shared by both sides and freed by whichever lets go last. The worker
  // fills it completely before it signals; the caller reads it only after.
  struct Box {
    std::optional<Operation> operation;
    std::optional<Result> value;
    std::exception_ptr error;
    std::counting_semaphore<> done{0};
  };
  auto box = std::make_shared<Box>();
  box->operation.emplace(std::move(operation));

  std::thread([box] {
    try {
      box->value.emplace(std::invoke(*box->operation));
    } catch (...) {
      box->error = std::current_exception();
    }
    // Whatever the operation holds goes before the caller may return, so
    // nothing of it outlives the call.
    box->operation.reset();
    box->done.release();
  }).detach();

  box->done.acquire();
  if (box->error) std::rethrow_exception(box->error);
  return std::move(*box->value);
}
