// verdaxis: tells which open-source licenses the projects named on the command line are under.
// Usage: verdaxis [-f json|text] [--format json|text] [--clone-timeout duration] path ...
//        verdaxis --version

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/verdaxis/flags.h"
#include "cmd/verdaxis/report.h"
#include "licensedb/analysis.h"
#include "licensedb/api/log.h"
#include "licensedb/version.h"

namespace {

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

// Analyses every argument and writes the report in `format` to `fd`; nothing is written before
// all analyses have finished. Returns the exit status.
int detect(const std::vector<std::string>& args, std::string_view format,
           const licensedb::Options& options, int fd) {
  if (format != "json" && format != "text") return 0;
  std::vector<licensedb::Result> results = licensedb::Analyse(args, options);
  auto report = verdaxis::cli::FormatReport(results, format);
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

  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto flags = verdaxis::cli::ParseFlags(words);
  if (!flags) {
    if (flags.error().Is(verdaxis::cli::HelpRequested())) {
      WriteAll(STDERR_FILENO, verdaxis::cli::Usage());
      WriteAll(STDOUT_FILENO, flags.error().Text() + "\n");
    } else {
      std::string line = flags.error().Text() + "\n";
      WriteAll(STDERR_FILENO, line);
      WriteAll(STDERR_FILENO, verdaxis::cli::Usage());
      WriteAll(STDOUT_FILENO, line);
    }
    return 2;
  }
  if (flags->version) {
    WriteAll(STDOUT_FILENO, "verdaxis " + std::string(licensedb::Version()) +
                                "\nSPDX License List " +
                                std::string(licensedb::LicenseListRelease()) + " (" +
                                std::to_string(licensedb::LicenseCount()) + " licenses)\n");
    return 0;
  }
  if ((flags->format == "json" || flags->format == "text") && !flags->args.empty()) {
    licensedb::Options options;
    options.CloneTimeLimit = flags->cloneTimeout;
    return detect(flags->args, flags->format, options, STDOUT_FILENO);
  }
  WriteAll(STDERR_FILENO, verdaxis::cli::Usage());
  return 1;
}
