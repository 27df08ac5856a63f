/*
 * Logs one line for an exception of any type that ended a detached task.
 */
#include "platform/task.hpp"

#include "platform/log.hpp"

namespace chorvale::platform::task_detail {

void reportEscaped(std::exception_ptr error) noexcept {
  try {
    // Rethrowing gives the handlers below the exception's type; `error` must not be null.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    log(std::string("[task] a detached task ended with an error: ") + e.what());
  } catch (...) {
    log("[task] a detached task ended with an error that is not an exception");
  }
}

}  // namespace chorvale::platform::task_detail
