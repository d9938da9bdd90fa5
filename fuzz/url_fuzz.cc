// Repository address parsing, redaction and quoting on any text: an endpoint never holds a NUL
// or a field a command would read as an option, and a quoted text reads back, through the rules
// of a POSIX shell, as the text itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "licensedb/internal/git/url.h"

namespace git = licensedb::internal::git;

namespace {

// What a POSIX shell makes of `quoted`, which holds only single-quoted runs and backslash
// escapes; an unexpected form aborts.
std::string Unquote(std::string_view quoted) {
  std::string out;
  std::size_t i = 0;
  while (i < quoted.size()) {
    if (quoted[i] == '\'') {
      const std::size_t close = quoted.find('\'', i + 1);
      verdaxis::fuzz::Check(close != std::string_view::npos, "quotes are closed");
      out.append(quoted.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      verdaxis::fuzz::Check(quoted[i] == '\\' && i + 1 < quoted.size(),
                            "outside quotes only escapes");
      out += quoted[i + 1];
      i += 2;
    }
  }
  return out;
}

void CheckField(const std::string& field) {
  verdaxis::fuzz::Check(field.find('\0') == std::string::npos, "no field holds NUL");
  verdaxis::fuzz::Check(!field.starts_with("-"), "no field begins with '-'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = verdaxis::fuzz::AsText(data, size);
  const std::string quoted = git::ShellQuote(text);
  verdaxis::fuzz::CheckEqual(Unquote(quoted), text, "ShellQuote reads back as the text");
  (void)git::RedactedURL(text);
  auto endpoint = git::ParseEndpoint(text);
  if (!endpoint) return 0;
  CheckField(endpoint->User);
  CheckField(endpoint->Host);
  CheckField(endpoint->Path);
  verdaxis::fuzz::Check(endpoint->URL.find('\0') == std::string::npos, "the URL holds no NUL");
  std::vector<std::string> argv;
  if (endpoint->Kind == git::Transport::SSH) argv = git::SSHCommand(*endpoint);
  if (endpoint->Kind == git::Transport::Local) argv = git::LocalCommand(*endpoint);
  for (const std::string& arg : argv) {
    verdaxis::fuzz::Check(arg.find('\0') == std::string::npos, "no command argument holds NUL");
  }
  return 0;
}
