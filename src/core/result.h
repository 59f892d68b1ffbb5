// Result<T, E>: a value or an error, the way every module reports failure
// across its boundary. No exceptions leave a module; callers test ok() and
// pass the error up, usually with KV_TRY.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kovalo {

// The error side of a Result while it is being built: `return fail(text);`.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

inline Failure<std::string> fail(const char* error) { return Failure<std::string>{std::string(error)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(const T& value) : v_(std::in_place_index<0>, value) {}
    Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class U,
              class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                                       !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Failure<G>&& failure) : v_(std::in_place_index<1>, std::move(failure.error)) {}
    template <class G, class = std::enable_if_t<std::is_constructible_v<E, const G&>>>
    Result(const Failure<G>& failure) : v_(std::in_place_index<1>, failure.error) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    T&& operator*() && { return std::get<0>(std::move(v_)); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // The same result with the error turned into another type.
    template <class F>
    auto map_error(F&& f) && -> Result<T, std::invoke_result_t<F, E&&>> {
        if (ok()) return std::move(*this).value();
        return fail(std::forward<F>(f)(std::move(*this).error()));
    }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Failure<G>&& failure) : e_(std::move(failure.error)) {}
    template <class G, class = std::enable_if_t<std::is_constructible_v<E, const G&>>>
    Result(const Failure<G>& failure) : e_(failure.error) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const {}

    E& error() & { return *e_; }
    const E& error() const& { return *e_; }
    E&& error() && { return std::move(*e_); }

    template <class F>
    auto map_error(F&& f) && -> Result<void, std::invoke_result_t<F, E&&>> {
        if (ok()) return {};
        return fail(std::forward<F>(f)(std::move(*e_)));
    }

private:
    std::optional<E> e_;
};

using Status = Result<void, std::string>;

inline Result<void, std::string> ok() { return {}; }

}  // namespace kovalo

#define KV_CONCAT_INNER(a, b) a##b
#define KV_CONCAT(a, b) KV_CONCAT_INNER(a, b)

// KV_TRY(auto x, expr): evaluates expr (a Result); on failure returns its error
// from the enclosing function (converted to that function's error type), else
// binds the value. KV_TRY_VOID(expr) does the same for a Result<void, E>.
#define KV_TRY(decl, expr)                                                        \
    auto KV_CONCAT(kv_try_, __LINE__) = (expr);                                   \
    if (!KV_CONCAT(kv_try_, __LINE__).ok())                                       \
        return ::kovalo::fail(std::move(KV_CONCAT(kv_try_, __LINE__)).error()); \
    decl = std::move(KV_CONCAT(kv_try_, __LINE__)).value()

#define KV_TRY_VOID(expr)                                                         \
    do {                                                                          \
        auto kv_try_void_ = (expr);                                               \
        if (!kv_try_void_.ok()) return ::kovalo::fail(std::move(kv_try_void_).error()); \
    } while (0)
