#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zv {

// The error side of every fallible operation of the shell. Messages that the
// product defines are carried word for word.
struct Error {
  std::string message;
};

inline Error make_error(std::string message) {
  return Error{std::move(message)};
}

// A value or an Error, shaped like std::expected so it can become that later.
template <typename T> class [[nodiscard]] Result {
public:
  Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}     // NOLINT
  Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {} // NOLINT

  bool has_value() const { return m_data.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(m_data); }
  const T& value() const& { return std::get<0>(m_data); }
  T&& value() && { return std::get<0>(std::move(m_data)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(m_data); }

private:
  std::variant<T, Error> m_data;
};

template <> class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)), m_failed(true) {} // NOLINT

  bool has_value() const { return !m_failed; }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { return m_error; }

private:
  Error m_error;
  bool m_failed = false;
};

using Status = Result<void>;

} // namespace zv
