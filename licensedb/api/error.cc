/*
 * Builds plain, system, sentinel and wrapping errors and searches chains of them. A wrapper holds
 * its cause by shared pointer, so copies share it. Errno and Is walk from the outer error inward
 * and stop at the first match.
 */
#include "licensedb/api/error.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace licensedb::api {

Error Error::FromErrno(const std::string& context, int errnum) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  std::string reason = strerror_r(errnum, buf, sizeof buf);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  Error e(context.empty() ? reason : context + ": " + reason);
  e.errno_ = errnum;
  return e;
}

Error Error::Sentinel(std::string message) {
  // Identities start at 1 because 0 marks an error that is no sentinel.
  static std::atomic<std::uint64_t> next{1};
  Error e(std::move(message));
  e.identity_ = next.fetch_add(1, std::memory_order_relaxed);
  return e;
}

Error Error::Wrap(std::string context, Error cause) {
  Error e(std::move(context));
  // The text must be joined before the cause is moved from.
  e.text_ = e.message_ + ": " + cause.Text();
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

int Error::Errno() const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->errno_ != 0) return e->errno_;
  }
  return 0;
}

bool Error::Is(const Error& sentinel) const {
  // Plain errors all have identity 0, so without this check any two would match.
  if (sentinel.identity_ == 0) return false;
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->identity_ == sentinel.identity_) return true;
  }
  return false;
}

}  // namespace licensedb::api
