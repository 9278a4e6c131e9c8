// Errors from platform services: a domain, an integer code and a human-readable description.
#pragma once

#include <string>
#include <variant>

namespace orlin {

struct PlatformError {
  std::string domain;
  int code = 0;
  std::string description;
};

// A value or the error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(PlatformError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const PlatformError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, PlatformError> v_;
};

}  // namespace orlin
