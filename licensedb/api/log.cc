/*
 * Writes stamped lines to standard error and escapes text that could disturb a terminal. LogLine
 * builds the whole line first, then holds one process-wide mutex for the write and the optional
 * callbacks around it. Warning and Fatal go through LogLine, and StopLogging keeps that mutex for
 * good.
 */
#include "licensedb/api/log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "licensedb/api/text.h"

namespace licensedb::api {

namespace {

// Serialises whole lines: one write call is not atomic on a pipe beyond PIPE_BUF bytes.
std::mutex& logLock() {
  static std::mutex lock;
  return lock;
}

struct Frame {
  std::function<void()> before, after;
};

// Guarded by logLock().
Frame& frame() {
  static Frame f;
  return f;
}

}  // namespace

void SetLogFrame(std::function<void()> before, std::function<void()> after) {
  std::lock_guard<std::mutex> hold(logLock());
  frame() = {std::move(before), std::move(after)};
}

void LogLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(message);
  line.push_back('\n');
  std::lock_guard<std::mutex> hold(logLock());
  if (frame().before) frame().before();
  // One write may take only part of the line, so the loop continues after the bytes already
  // written.
  for (size_t off = 0; off < line.size();) {
    ssize_t w = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (w <= 0) break;  // write errors on the log are ignored
    off += static_cast<size_t>(w);
  }
  if (frame().after) frame().after();
}

// The mutex is never unlocked, so another thread that logs later blocks until the process ends.
void StopLogging() { logLock().lock(); }

void Warning(std::string_view message) { LogLine("warning: " + OneLine(message)); }

void Fatal(std::string_view message) {
  LogLine(message);
  // _Exit runs no static destructors, so the mutex and frame stay valid for threads still running.
  std::_Exit(1);
}

std::string OneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](std::string_view prefix, unsigned char c) {
    out.append(prefix);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xf]);
  };
  for (size_t i = 0; i < text.size();) {
    const size_t n = ValidSequenceLength(text.substr(i));
    const auto c = static_cast<unsigned char>(text[i]);
    // Advancing a single byte lets a valid sequence right after a bad byte still be recognised.
    if (n == 0) {
      escape("\\x", c);
      i += 1;
      continue;
    }
    if (n == 1 && (c < 0x20 || c == 0x7f || c == '\\')) {
      escape("\\x", c);
    } else if (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      escape("\\u00", static_cast<unsigned char>(text[i + 1]));  // U+0080..U+009F
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace licensedb::api
