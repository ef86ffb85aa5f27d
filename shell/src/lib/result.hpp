#pragma once
// A value or one error text. Commands answer exactly one of the two, and the
// error text is what reaches the page unchanged.
#include <string>
#include <utility>
#include <variant>

namespace tavro {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(m_v); }
  const T& value() const& { return std::get<0>(m_v); }
  T&& value() && { return std::get<0>(std::move(m_v)); }
  const std::string& error() const { return std::get<1>(m_v).message; }

 private:
  std::variant<T, Error> m_v;
};

struct Unit {};

}  // namespace tavro
