/*
 * Writes debug items to standard error and renders an edit script as one string, so that a single
 * debugWrite call can put out the whole diff under one lock.
 */
#include "licensedb/internal/db/debug_render_internal.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace licensedb::internal::db {

void debugWrite(std::string_view item) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  while (!item.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, item.data(), item.size());
    if (n < 0) {
      // An interrupted call wrote nothing and is retried; on another error the rest of the item is
      // dropped.
      if (errno == EINTR) continue;
      return;
    }
    // A write may take only part of the item; the rest follows under the same lock.
    item.remove_prefix(static_cast<size_t>(n));
  }
}

std::string renderDiff(const CandidateData& c, std::span<const int32_t> q,
                       std::span<const Edit> script) {
  std::string out;
  auto word = [&](int32_t s) -> std::string_view {
    // The missing symbol is tested first, so it never serves as an index.
    return s == c.missing() ? std::string_view("!") : c.wordBySymbol[static_cast<size_t>(s)];
  };
  for (size_t k = 0; k < script.size(); ++k) {
    const Edit& e = script[k];
    if (k > 0) out += ' ';
    const bool fromQuery = e.op != Operation::kInsert;
    const std::span<const int32_t> symbols =
        fromQuery ? q.subspan(static_cast<size_t>(e.pos1), static_cast<size_t>(e.len))
                  : std::span<const int32_t>(c.sequence)
                        .subspan(static_cast<size_t>(e.pos2), static_cast<size_t>(e.len));
    if (e.op == Operation::kDelete) out += "\x1b[31m";
    if (e.op == Operation::kInsert) out += "\x1b[32m";
    for (size_t i = 0; i < symbols.size(); ++i) {
      if (i > 0) out += ' ';
      out += word(symbols[i]);
    }
    if (e.op != Operation::kEqual) out += "\x1b[0m";
  }
  out += '\n';
  return out;
}

}  // namespace licensedb::internal::db
