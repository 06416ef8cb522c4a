#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// Raised by the Active guards of a connection; the base of every failure of a connection.
class EConnectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Adds nothing; the base of the M2M client's errors.
class EComError : public EConnectError {
 public:
  using EConnectError::EConnectError;
};

// The exception of every failure that the M2M client and its message model raise themselves.
class EQuandorM2MError : public EComError {
 public:
  using EComError::EComError;
};

// The message of a caught exception: what() of a standard exception, else "Unknown exception".
std::string ExceptionMessage(std::exception_ptr error);
