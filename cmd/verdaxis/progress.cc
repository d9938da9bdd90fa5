#include "cmd/verdaxis/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "licensedb/api/log.h"

namespace verdaxis::cli {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr auto kTickEvery = std::chrono::seconds(1);
constexpr std::string_view kEraseLine = "\r\033[K";

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that fails is not worth stopping for
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string ProgressText(std::size_t done, std::size_t read, bool allRead,
                         std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const long long whole = static_cast<long long>(seconds);
  char buf[160];
  int n;
  // The noun agrees with the number it counts: the total, or the projects done so far.
  if (allRead) {
    n = std::snprintf(buf, sizeof buf, "%zu/%zu project%s", done, read, read == 1 ? "" : "s");
  } else {
    n = std::snprintf(buf, sizeof buf, "%zu project%s, %zu read", done, done == 1 ? "" : "s", read);
  }
  std::string text(buf, static_cast<std::size_t>(n));
  n = std::snprintf(buf, sizeof buf, ", %.1f/s, %lld:%02lld:%02lld",
                    seconds > 0 ? done / seconds : 0.0, whole / 3600, whole / 60 % 60, whole % 60);
  text.append(buf, static_cast<std::size_t>(n));
  return text;
}

Progress::Progress(int fd, bool enabled, bool sharedScreen)
    : fd_(fd), enabled_(enabled), sharedScreen_(sharedScreen) {
  if (!enabled_) return;
  // A warning on the terminal takes a line of its own: the progress line is erased before it and
  // drawn again below it.
  licensedb::api::SetLogFrame([this] { eraseForLog(); }, [this] { redrawAfterLog(); });
  try {
    ticker_ = std::thread([this] { tick(); });
  } catch (...) {
    // Without the ticker the line is still redrawn as projects finish.
  }
}

Progress::~Progress() { Finish(); }

void Progress::Read() {
  std::lock_guard lock(mu_);
  ++read_;
}

void Progress::AllRead() {
  std::lock_guard lock(mu_);
  allRead_ = true;
}

void Progress::Done() {
  std::lock_guard lock(mu_);
  ++done_;
  drawLocked(false);
}

void Progress::Around(const std::function<void()>& write) {
  // With no line on the same screen there is nothing to erase: the write waits for no drawing,
  // and no project that finishes meanwhile waits for the write.
  if (!enabled_ || !sharedScreen_) {
    write();
    return;
  }
  std::lock_guard lock(mu_);
  if (!shown_ || !sharedScreen_ || finished_) {
    write();
    return;
  }
  writeAll(fd_, kEraseLine);
  write();
  drawLocked(true);
}

void Progress::eraseForLog() {
  std::lock_guard lock(mu_);
  if (shown_ && !finished_) writeAll(fd_, kEraseLine);
}

void Progress::redrawAfterLog() {
  std::lock_guard lock(mu_);
  if (shown_) drawLocked(true);
}

void Progress::Finish() {
  // Before mu_ is taken: a log line holds the log's lock while it takes mu_.
  if (enabled_) licensedb::api::SetLogFrame({}, {});
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    if (enabled_) {
      drawLocked(true);
      if (shown_) writeAll(fd_, "\n");
    }
    finished_ = true;
    cv_.notify_all();
  }
  if (ticker_.joinable()) ticker_.join();
}

void Progress::drawLocked(bool force) {
  if (!enabled_ || finished_ || read_ < 2) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  writeAll(fd_, std::string(kEraseLine) + ProgressText(done_, read_, allRead_, now - start_));
  shown_ = true;
}

void Progress::tick() {
  std::unique_lock lock(mu_);
  while (!finished_) {
    cv_.wait_for(lock, kTickEvery);
    // The wait can end early, and Done may have redrawn meanwhile, so the age of the last drawing
    // decides.
    if (!finished_ && std::chrono::steady_clock::now() - lastDraw_ >= kTickEvery) {
      drawLocked(true);
    }
  }
}

}  // namespace verdaxis::cli
