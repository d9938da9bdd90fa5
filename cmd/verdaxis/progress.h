// The progress line that verdaxis keeps on a terminal's standard error while it analyses more
// than one project. Thread-safe: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace verdaxis::cli {

// "<done>/<total> projects" (or "<done> projects, <read> read" while the total is not yet
// known), the rate of projects done per second and the time since the start, redrawn in place
// on one line.
std::string ProgressText(std::size_t done, std::size_t read, bool allRead,
                         std::chrono::steady_clock::duration elapsed);

class Progress {
 public:
  // Draws on `fd` only when `enabled` (the caller checks that it is a terminal), and only once
  // more than one project has been read. The line is redrawn as projects finish, at most ten times
  // a second, and once a second while none does. While it is enabled, log lines (warnings) on
  // standard error erase it and draw it again below them, until Finish().
  Progress(int fd, bool enabled, bool sharedScreen);
  ~Progress();  // Finish()es
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Read();     // one more project read
  void AllRead();  // the total is known
  void Done();     // one more project finished
  // Runs `write`, which writes to standard output, with the line erased around it when standard
  // output is the same screen (`sharedScreen`), so that output and the line never mix.
  void Around(const std::function<void()>& write);
  // Draws the final state and ends the line; nothing is drawn afterwards.
  void Finish();

 private:
  void drawLocked(bool force);
  void eraseForLog();
  void redrawAfterLog();
  void tick();

  const int fd_;
  const bool enabled_, sharedScreen_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t read_ = 0, done_ = 0;
  bool allRead_ = false, shown_ = false, finished_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::thread ticker_;
};

}  // namespace verdaxis::cli
