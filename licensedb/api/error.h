// Error values of the library: a message, an optional wrapped cause and an optional errno.
// Expected failures travel as Expected<T>; nothing here throws. Values are immutable and safe to
// share.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "licensedb/api/export.h"

namespace licensedb::api {

class VERDAXIS_EXPORT Error {
 public:
  // A plain error whose whole text is `message`.
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error of the operating system: `context` (such as "open LICENSE"), ": " and the
  // lower-cased strerror text of `errnum`, e.g. "open LICENSE: no such file or directory".
  static Error FromErrno(const std::string& context, int errnum);

  // A sentinel: a plain error with an identity of its own, which copies share and which
  // Is() compares. An error built elsewhere with the same text is not the sentinel.
  static Error Sentinel(std::string message);

  // A wrapping error: its text is `context`, ": " and the text of `cause`; the cause stays
  // reachable through Cause(), Is() and Errno().
  static Error Wrap(std::string context, Error cause);

  // The full text of the error, causes included.
  const std::string& Text() const { return text_.empty() ? message_ : text_; }

  // The wrapped error, or nullptr for a plain error.
  const Error* Cause() const { return cause_.get(); }

  // The errno of the innermost system error in the chain, or 0.
  int Errno() const;

  // Whether this error or any error it wraps is a copy of `sentinel` (made by Sentinel()).
  // Always false when `sentinel` is not a sentinel.
  bool Is(const Error& sentinel) const;

 private:
  std::string message_;  // this level's own message (the context for wrapping errors)
  std::string text_;     // full text when wrapping, empty otherwise
  std::shared_ptr<const Error> cause_;
  int errno_ = 0;
  std::uint64_t identity_ = 0;  // nonzero for sentinels and their copies
};

template <class T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace licensedb::api
