#pragma once

#include <exception>
#include <functional>
#include <string>

// The message of the exception the call raises, or "<no error>".
inline std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}
