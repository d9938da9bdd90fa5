// verdaxis: tells which open-source licenses the projects named on the command line are under.
// Usage: verdaxis [-f json|jsonl|text] [--args-from file] [--clone-timeout duration] path ...
//        verdaxis --version

#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmd/verdaxis/argfile.h"
#include "cmd/verdaxis/flags.h"
#include "cmd/verdaxis/progress.h"
#include "cmd/verdaxis/report.h"
#include "licensedb/analysis.h"
#include "licensedb/api/log.h"
#include "licensedb/api/text.h"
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

// The project arguments: those of the command line, then the lines of each --args-from file,
// read as they are needed; the progress line counts them.
class Arguments {
 public:
  Arguments(const std::vector<std::string>& words, std::vector<verdaxis::cli::ArgumentFile> files,
            verdaxis::cli::Progress& progress)
      : words_(words), files_(std::move(files)), progress_(progress) {}

  std::optional<std::string> Next() {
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

 private:
  const std::vector<std::string>& words_;
  std::vector<verdaxis::cli::ArgumentFile> files_;
  verdaxis::cli::Progress& progress_;
  std::size_t word_ = 0, file_ = 0;
  bool failed_ = false;
};

// Writes the lines handed to it on its own thread, as soon as it can: the lines that arrive while
// one write is under way go out together in the next. The analysis threads so never wait on the
// output, unless a MiB of lines is waiting for it.
class LineWriter {
 public:
  LineWriter(int fd, verdaxis::cli::Progress& progress) : fd_(fd), progress_(progress) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      // Without a thread, Add writes each line itself.
    }
  }
  ~LineWriter() { Close(); }

  void Add(const std::string& line) {
    if (!thread_.joinable()) {
      progress_.Around([&] { WriteAll(fd_, line); });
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
      progress_.Around([&] { WriteAll(fd_, batch); });
      batch.clear();
      lock.lock();
    }
  }

  const int fd_;
  verdaxis::cli::Progress& progress_;
  std::mutex mu_;
  std::condition_variable cv_, roomCv_;
  std::string pending_;
  bool closing_ = false;
  std::thread thread_;
};

// Analyses every argument and writes the report in `flags.format` (json, jsonl or text: main
// passes no other) to `fd`. The JSON Lines report is written line by line as projects finish;
// the others once all have finished, in argument order. Returns the exit status.
int detect(const verdaxis::cli::Flags& flags, std::vector<verdaxis::cli::ArgumentFile> files,
           const licensedb::Options& options, int fd) {
  const std::string& format = flags.format;
  verdaxis::cli::Progress progress(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1, ::isatty(fd) == 1);
  const bool streamed = !files.empty();
  Arguments arguments(flags.args, std::move(files), progress);
  std::vector<licensedb::Result> results;
  bool encodeFailed = false;
  licensedb::ResultSink done;
  std::optional<LineWriter> lines;
  if (format == "jsonl") {
    lines.emplace(fd, progress);
    done = [&](std::size_t, licensedb::Result result) {
      auto line = verdaxis::cli::JSONLine(result);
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
    auto report = verdaxis::cli::FormatReport(results, format);
    if (!report) {
      licensedb::api::LogLine("could not encode result to JSON: " + report.error().Text());
      return 1;
    }
    WriteAll(fd, *report);
  }
  return encodeFailed || arguments.Failed() ? 1 : 0;
}

// Writes an option error as the option parser does: the message and the usage on standard error,
// then the message once more on standard output.
void OptionError(const std::string& message) {
  std::string line = message + "\n";
  WriteAll(STDERR_FILENO, line);
  WriteAll(STDERR_FILENO, verdaxis::cli::Usage());
  WriteAll(STDOUT_FILENO, line);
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
  const bool known = flags->format == "json" || flags->format == "jsonl" || flags->format == "text";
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
    licensedb::Options options;
    options.CloneTimeLimit = flags->cloneTimeout;
    options.AllCandidates = flags->all;
    options.MinConfidence = flags->minConfidence;
    return detect(*flags, std::move(files), options, STDOUT_FILENO);
  }
  WriteAll(STDERR_FILENO, verdaxis::cli::Usage());
  return 1;
}
