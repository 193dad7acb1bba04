#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace talmero {

// A reference to something callable (a lambda, mostly), handed down to a call that may run
// it, as abseil's FunctionRef: two pointers, made without allocating or copying the callable.
// It does not own what it refers to, which must outlive every use: a lambda written among a
// call's arguments lives until that call returns, and one that a longer-lived object keeps
// must be a named local. An empty FunctionRef<void(...)> does nothing when called; an empty one
// of another result must not be called. Nothing here fails; a call raises what the callable
// raises.
template <typename Signature>
class FunctionRef;

template <typename Result, typename... Arguments>
class FunctionRef<Result(Arguments...)> {
 public:
  FunctionRef() = default;
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, FunctionRef>>>
  FunctionRef(Callable&& callable)  // NOLINT(google-explicit-constructor): passed as a lambda
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, Arguments... arguments) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(
              std::forward<Arguments>(arguments)...);
        }) {}

  Result operator()(Arguments... arguments) const {
    if constexpr (std::is_void_v<Result>) {
      if (call_ == nullptr) return;
    }
    return call_(object_, std::forward<Arguments>(arguments)...);
  }

 private:
  void* object_ = nullptr;
  Result (*call_)(void*, Arguments...) = nullptr;
};

}  // namespace talmero
