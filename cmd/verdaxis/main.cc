// verdaxis: tells which open-source licenses the projects named on the command line are under.
// Usage: verdaxis [-f json|jsonl|text|spdx|spdx-json|cyclonedx] [--args-from file]
//                 [--clone-timeout duration] path ...
//        verdaxis diff [-f json|jsonl|text] file license-id
//        verdaxis --version

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmd/verdaxis/argfile.h"
#include "cmd/verdaxis/cyclonedx.h"
#include "cmd/verdaxis/difference_line.h"
#include "cmd/verdaxis/flags.h"
#include "cmd/verdaxis/outcome.h"
#include "cmd/verdaxis/progress.h"
#include "cmd/verdaxis/report.h"
#include "cmd/verdaxis/spdx.h"
#include "licensedb/analysis.h"
#include "licensedb/api/log.h"
#include "licensedb/api/text.h"
#include "licensedb/difference.h"
#include "licensedb/filer/filer.h"
#include "licensedb/licensedb.h"
#include "licensedb/version.h"

namespace {

constexpr int kMallocArenas = 8;

// Writes all of `text` to `fd`, waiting when an inherited non-blocking descriptor is full; write
// errors (a closed pipe, a full disk) are ignored.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd = {fd, POLLOUT, 0};
      if (::poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
      return;
    }
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The report's way to standard output, which a signal can close. Writes to anything but a regular
// file go out at most PIPE_BUF bytes at a time, each once the descriptor has room, so that a write
// waiting on a slow reader hears of a Stop at once. Write errors are ignored. Thread-safe.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {
    struct stat st;
    regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~Output() {
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Writes `text`, or nothing once stopped (then false). With `byLine` (whole lines of JSON
  // Lines), a Stop during the write ends it at the end of the line under way; otherwise the text
  // is written whole, a report never in part.
  bool Write(std::string_view text, bool byLine) {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return false;
      ++active_;
    }
    write(text, byLine);
    std::lock_guard lock(mu_);
    --active_;
    idle_.notify_all();
    return true;
  }

  // Ends the writes: those under way end as Write says, and none starts afterwards. Returns when
  // none is under way.
  void Stop() {
    std::unique_lock lock(mu_);
    stopped_ = true;
    stopping_ = true;
    if (wake_[1] >= 0) (void)!::write(wake_[1], "", 1);
    idle_.wait(lock, [&] { return active_ == 0; });
  }

 private:
  void write(std::string_view text, bool byLine) {
    bool lineEnded = true;  // what this call wrote so far ends with a line
    while (!text.empty()) {
      const bool stopping = stopping_.load();
      if (stopping && byLine) {
        if (lineEnded) return;
        text = text.substr(
            0, text.find('\n') == std::string_view::npos ? text.size() : text.find('\n') + 1);
      }
      const std::size_t size =
          regular_ ? text.size() : std::min<std::size_t>(text.size(), PIPE_BUF);
      if (!regular_ && !waitForRoom(stopping)) continue;
      const ssize_t n = ::write(fd_, text.data(), size);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return;
      lineEnded = text[static_cast<std::size_t>(n) - 1] == '\n';
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Waits until the descriptor takes PIPE_BUF bytes without blocking, or (unless `stopping`
  // already) until Stop is called; whether there is room.
  bool waitForRoom(bool stopping) {
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {stopping ? -1 : wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return errno != EINTR;  // no poll: the write tells
    if (fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }

  const int fd_;
  bool regular_ = false;
  int wake_[2];  // written once by Stop, so that a write waiting for room looks again
  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t active_ = 0;
  bool stopped_ = false;
  std::atomic<bool> stopping_{false};
};

// The project arguments: those of the command line, then the lines of each --args-from file,
// read as they are needed; the progress line counts them.
class Arguments {
 public:
  Arguments(const std::vector<std::string>& words, std::vector<verdaxis::cli::ArgumentFile> files,
            verdaxis::cli::Progress& progress)
      : words_(words), files_(std::move(files)), progress_(progress) {}

  std::optional<std::string> Next() {
    if (stopped_.load()) return std::nullopt;
    if (word_ < words_.size()) {
      progress_.Read();
      return words_[word_++];
    }
    for (; file_ < files_.size(); ++file_) {
      if (auto arg = files_[file_].Next()) {
        progress_.Read();
        return arg;
      }
      if (const auto& error = files_[file_].ReadError()) {
        licensedb::api::LogLine("cannot read more project arguments: " + error->Text());
        failed_ = true;
      }
    }
    progress_.AllRead();
    return std::nullopt;
  }

  // Whether an --args-from file could not be read to its end.
  bool Failed() const { return failed_; }

  // No argument is given from now on; may be called from any thread.
  void Stop() { stopped_ = true; }

 private:
  const std::vector<std::string>& words_;
  std::vector<verdaxis::cli::ArgumentFile> files_;
  verdaxis::cli::Progress& progress_;
  std::size_t word_ = 0, file_ = 0;
  bool failed_ = false;
  std::atomic<bool> stopped_{false};
};

// Writes the lines handed to it on its own thread, as soon as it can: the lines that arrive while
// one write is under way go out together in the next. The analysis threads so never wait on the
// output, unless a MiB of lines is waiting for it.
class LineWriter {
 public:
  LineWriter(Output& output, verdaxis::cli::Progress& progress)
      : output_(output), progress_(progress) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      // Without a thread, Add writes each line itself.
    }
  }
  ~LineWriter() { Close(); }

  void Add(const std::string& line) {
    if (!thread_.joinable()) {
      progress_.Around([&] { output_.Write(line, true); });
      return;
    }
    std::unique_lock lock(mu_);
    roomCv_.wait(lock, [&] { return pending_.size() < kMaxPending; });
    pending_ += line;
    cv_.notify_one();
  }

  // Writes what is left and stops the thread.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
      cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr std::size_t kMaxPending = 1 << 20;

  void run() {
    std::string batch;
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [&] { return closing_ || !pending_.empty(); });
      if (pending_.empty()) return;
      batch.swap(pending_);
      roomCv_.notify_all();
      lock.unlock();
      progress_.Around([&] { output_.Write(batch, true); });
      batch.clear();
      lock.lock();
    }
  }

  Output& output_;
  verdaxis::cli::Progress& progress_;
  std::mutex mu_;
  std::condition_variable cv_, roomCv_;
  std::string pending_;
  bool closing_ = false;
  std::thread thread_;
};

// The signals that end a run early: each stops the reading of arguments, lets a JSON Lines line
// under way (or a text or JSON report under way) be written to its end, and ends the process with
// status 128 + the signal. A second one ends it at once.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

// Whether the run is over, its report written, and the lock that a stop holds until the process
// ends: a run that sees a stop under way waits there rather than end with another status.
std::mutex runOverMu;
bool runOver = false;

// Waits on its own thread for a stop signal, which every other thread blocks, and ends the run.
// The objects it stops outlive the run, which waits for a stop under way before it ends.
void watchStopSignals(Arguments& arguments, Output& output, verdaxis::cli::Progress& progress) {
  std::thread([&arguments, &output, &progress] {
    const sigset_t set = stopSignals();
    int sig = 0;
    while (::sigwait(&set, &sig) != 0) {
    }
    std::lock_guard lock(runOverMu);  // held until the process ends
    if (!runOver) {
      // A second signal takes its default action, on this thread, the one that takes it.
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      arguments.Stop();
      output.Stop();
      progress.Finish();
    }
    licensedb::api::StopLogging();
    std::_Exit(128 + sig);
  }).detach();
}

bool IsSBOM(std::string_view format) {
  return format == "spdx" || format == "spdx-json" || format == "cyclonedx";
}

// The SBOM formats' settings: the creation time of --created, else of SOURCE_DATE_EPOCH, else
// now; an invalid SOURCE_DATE_EPOCH is an error.
licensedb::api::Expected<verdaxis::cli::SBOMSettings> SBOMSettingsOf(
    const verdaxis::cli::Flags& flags) {
  verdaxis::cli::SBOMSettings settings;
  if (flags.created) {
    settings.created = *flags.created;
  } else if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    auto seconds = verdaxis::cli::ParseSourceDateEpoch(epoch);
    if (!seconds) return licensedb::api::Fail(seconds.error());
    settings.created = *seconds;
  } else {
    settings.created = static_cast<std::int64_t>(std::time(nullptr));
  }
  settings.toolVersion = std::string(licensedb::Version());
  settings.listed.license = licensedb::IsLicenseIdentifier;
  settings.listed.exception = licensedb::IsExceptionIdentifier;
  // As the analysis tells them: nothing at the path, and the text names a repository.
  settings.repository = [](const std::string& arg) {
    struct stat st;
    if (arg.find('\0') == std::string::npos && (::stat(arg.c_str(), &st) == 0 || errno != ENOENT)) {
      return false;
    }
    const std::size_t colon = arg.find(':');
    return arg.find("://") != std::string::npos ||
           (colon != 0 && colon != std::string::npos && arg.find('/') > colon);
  };
  return settings;
}

// The report of a format that is written once all projects have finished.
licensedb::api::Expected<std::string> WholeReport(const std::vector<licensedb::Result>& results,
                                                  const verdaxis::cli::Flags& flags,
                                                  const verdaxis::cli::SBOMSettings& sbom,
                                                  const verdaxis::cli::ReportOptions& shown) {
  if (flags.format == "spdx") return verdaxis::cli::SPDXTagValue(results, sbom);
  if (flags.format == "spdx-json") return verdaxis::cli::SPDXJSON(results, sbom);
  if (flags.format == "cyclonedx") return verdaxis::cli::CycloneDX(results, sbom);
  return verdaxis::cli::FormatReport(results, flags.format, shown);
}

// The JSON reports always carry each license's copyright statements; the text report under
// --copyrights.
bool ShowsCopyrights(const verdaxis::cli::Flags& flags) {
  return flags.copyrights || flags.format == "json" || flags.format == "jsonl";
}

// Analyses every argument and writes the report in `flags.format` (one of the known formats:
// main passes no other) to `fd`. The JSON Lines report is written line by line as projects
// finish; the others once all have finished, in argument order. Returns the exit status.
int detect(const verdaxis::cli::Flags& flags, std::vector<verdaxis::cli::ArgumentFile> files,
           const licensedb::Options& options, const verdaxis::cli::SBOMSettings& sbom, int fd) {
  // Blocked before any thread starts, so that every thread started from here on blocks them too
  // and the watcher alone takes them; children start with no signal blocked.
  const sigset_t set = stopSignals();
  const bool watched = ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
  const std::string& format = flags.format;
  const verdaxis::cli::ReportOptions shown{
      .differences = flags.differences,
      .color = flags.differences && format == "text" && verdaxis::cli::ColorFor(fd),
      .files = flags.files,
      .copyrights = ShowsCopyrights(flags)};
  Output output(fd);
  verdaxis::cli::Progress progress(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1, ::isatty(fd) == 1);
  const bool streamed = !files.empty();
  Arguments arguments(flags.args, std::move(files), progress);
  if (watched) {
    try {
      watchStopSignals(arguments, output, progress);
    } catch (...) {
      // No thread to watch them: the signals act as they would have before the run.
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
  }
  // Before the objects the watcher stops go, it must either be done or never start.
  struct RunEnd {
    ~RunEnd() {
      std::lock_guard lock(runOverMu);
      runOver = true;
    }
  } runEnd;
  std::vector<licensedb::Result> results;
  verdaxis::cli::Outcomes outcomes(licensedb::ErrNoLicenseFound().Text());
  bool encodeFailed = false;
  licensedb::ResultSink done;
  std::optional<LineWriter> lines;
  if (format == "jsonl") {
    lines.emplace(output, progress);
    done = [&](std::size_t, licensedb::Result result) {
      outcomes.Add(result);
      auto line = verdaxis::cli::JSONLine(result, shown);
      if (line) {
        lines->Add(*line);
      } else {
        licensedb::api::LogLine("could not encode result to JSON: " + line.error().Text());
        encodeFailed = true;
      }
      progress.Done();
    };
  } else {
    done = [&](std::size_t i, licensedb::Result result) {
      outcomes.Add(result);
      if (i >= results.size()) results.resize(i + 1);
      results[i] = std::move(result);
      progress.Done();
    };
  }
  if (streamed) {
    licensedb::Analyse([&] { return arguments.Next(); }, done, options);
  } else {
    // Every argument is on the command line already: none waits behind remote ones.
    for (std::size_t i = 0; i < flags.args.size(); ++i) progress.Read();
    progress.AllRead();
    licensedb::Analyse(flags.args, done, options);
  }
  if (lines) lines->Close();
  progress.Finish();
  if (format != "jsonl") {
    auto report = WholeReport(results, flags, sbom, shown);
    if (!report) {
      licensedb::api::LogLine("could not encode result to JSON: " + report.error().Text());
      return 1;
    }
    output.Write(*report, false);
  }
  if (encodeFailed || arguments.Failed()) return 1;
  return outcomes.Fail(flags.failOn) ? verdaxis::cli::kFailStatus : 0;
}

// Writes an option error as the option parser does: the message and the usage on standard error,
// then the message once more on standard output.
void OptionError(const std::string& message) {
  std::string line = message + "\n";
  WriteAll(STDERR_FILENO, line);
  WriteAll(STDERR_FILENO, verdaxis::cli::Usage());
  WriteAll(STDOUT_FILENO, line);
}

// verdaxis diff FILE ID: the file's text set against one license, reported as a project whose
// one match is that license, with its differences. Returns the exit status: 2 for an unknown
// license, 1 for a file that cannot be read.
int compareFile(const verdaxis::cli::Flags& flags, int fd) {
  const std::string& path = flags.args[0];
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    licensedb::api::LogLine(licensedb::api::Error::FromErrno("open " + path, errno).Text());
    return 1;
  }
  // As much of the file as a license file is read of.
  std::string text;
  char buf[1 << 16];
  bool failed = false;
  while (text.size() < licensedb::filer::kReadLimit) {
    const ssize_t n =
        ::read(in, buf, std::min(sizeof buf, licensedb::filer::kReadLimit - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  if (failed) {
    licensedb::api::LogLine(licensedb::api::Error::FromErrno("read " + path, errno).Text());
    ::close(in);
    return 1;
  }
  ::close(in);
  auto compared = licensedb::Compare(text, flags.args[1]);
  if (!compared) {
    WriteAll(STDERR_FILENO, compared.error().Text() + "\n");
    return 2;
  }
  licensedb::Result result;
  result.Arg = path;
  licensedb::Match match;
  match.License = compared->License;
  match.Confidence = compared->Confidence;
  match.File = path;
  match.Modified = compared->Modified;
  match.Differences = std::move(compared->Differences);
  result.Matches.push_back(std::move(match));
  const verdaxis::cli::ReportOptions shown{
      .differences = true, .color = flags.format == "text" && verdaxis::cli::ColorFor(fd)};
  auto report = flags.format == "jsonl"
                    ? verdaxis::cli::JSONLine(result, shown)
                    : verdaxis::cli::FormatReport({result}, flags.format, shown);
  if (!report) {
    licensedb::api::LogLine("could not encode result to JSON: " + report.error().Text());
    return 1;
  }
  WriteAll(fd, *report);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away early must not kill the process mid-report.
  std::signal(SIGPIPE, SIG_IGN);
  // A few allocator arenas for the analysis pool's many threads: one arena a thread keeps each
  // thread's freed working memory apart, which over thousands of projects costs tens of MB and,
  // in returning it to the system, more time than the sharing saves. A user's setting wins.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) ::mallopt(M_ARENA_MAX, kMallocArenas);

  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto flags = verdaxis::cli::ParseFlags(words);
  if (!flags) {
    if (flags.error().Is(verdaxis::cli::HelpRequested())) {
      WriteAll(STDERR_FILENO, verdaxis::cli::Usage());
      WriteAll(STDOUT_FILENO, flags.error().Text() + "\n");
    } else {
      OptionError(flags.error().Text());
    }
    return 2;
  }
  if (flags->version) {
    WriteAll(STDOUT_FILENO, "verdaxis " + std::string(licensedb::Version()) +
                                "\nSPDX License List " +
                                std::string(licensedb::LicenseListRelease()) + " (" +
                                std::to_string(licensedb::LicenseCount()) + " licenses and " +
                                std::to_string(licensedb::ExceptionCount()) + " exceptions)\n");
    return 0;
  }
  const bool known = flags->format == "json" || flags->format == "jsonl" ||
                     flags->format == "text" || IsSBOM(flags->format);
  if (known && flags->compare && !IsSBOM(flags->format)) {
    return compareFile(*flags, STDOUT_FILENO);
  }
  if (known && (!flags->args.empty() || !flags->argsFrom.empty())) {
    // Every file must open before anything is analysed.
    std::vector<verdaxis::cli::ArgumentFile> files;
    for (const std::string& name : flags->argsFrom) {
      auto file = verdaxis::cli::ArgumentFile::Open(name);
      if (!file) {
        OptionError("invalid argument " + licensedb::api::Quote(name, '"') +
                    " for \"--args-from\" flag: " + file.error().Text());
        return 2;
      }
      files.push_back(std::move(*file));
    }
    verdaxis::cli::SBOMSettings sbom;
    if (IsSBOM(flags->format)) {
      auto settings = SBOMSettingsOf(*flags);
      if (!settings) {
        WriteAll(STDERR_FILENO, settings.error().Text() + "\n");
        return 2;
      }
      sbom = std::move(*settings);
    }
    licensedb::Options options;
    options.CloneTimeLimit = flags->cloneTimeout;
    options.AllCandidates = flags->all;
    options.MinConfidence = flags->minConfidence;
    options.Differences = flags->differences;
    // The SBOMs state the copyright statements as the packages' and files' copyright texts.
    options.Copyrights = ShowsCopyrights(*flags) || IsSBOM(flags->format);
    options.FileDigests = flags->format == "spdx" || flags->format == "spdx-json";
    return detect(*flags, std::move(files), options, sbom, STDOUT_FILENO);
  }
  WriteAll(STDERR_FILENO, verdaxis::cli::Usage());
  return 1;
}
