#pragma once

#include "components/Connection.h"

// The exception of every failure that the M2M client and its message model raise themselves.
class EQuandorM2MError : public EComError {
 public:
  using EComError::EComError;
};
