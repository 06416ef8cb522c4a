/*
 * Rethrows the stored exception, which must not be null, to sort it by type.
 */
#include "components/Errors.h"

std::string ExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}
