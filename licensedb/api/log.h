// Log lines on standard error, each prefixed with the local date and time ("2006/01/02 15:04:05 ").
// Thread-safe: lines of concurrent callers never interleave; each is written whole under one lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace licensedb::api {

// Writes "<local date and time> <message>\n" to standard error.
void LogLine(std::string_view message);

// Writes the log line "warning: <message>", with the message made one line by OneLine.
void Warning(std::string_view message);

// Runs `before` and `after` around each log line from now on, under the log's lock, so that a
// line drawn on the same terminal (a progress line) is erased before the log line and drawn again
// after it. Empty functions remove them. `before` and `after` must not log.
void SetLogFrame(std::function<void()> before, std::function<void()> after);

// Takes the log's lock for good, waiting for a line being written: no line starts or is cut
// afterwards. For a process about to end with _exit.
void StopLogging();

// Writes the log line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

// `text` fit for one line of a terminal: control characters (C0, DEL and C1), the backslash and
// bytes that are not valid UTF-8 written as \xNN (C1 characters as \u00NN); the rest unchanged.
std::string OneLine(std::string_view text);

}  // namespace licensedb::api
