#include "licensedb/internal/git/url.h"

#include "licensedb/internal/git/transport.h"

#include <algorithm>
#include <cctype>

namespace licensedb::internal::git {

namespace {

api::Error bad(std::string_view url, const std::string& why) {
  return api::Error("invalid repository URL " + std::string(url) + ": " + why);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) << 4 | hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Splits "[user@]host[:port]" (the host possibly in brackets) into its parts.
api::Expected<void> splitAuthority(std::string_view url, std::string_view auth, Endpoint& ep,
                                   bool allowUser) {
  if (auto at = auth.rfind('@'); at != std::string_view::npos) {
    if (!allowUser) return api::Fail(bad(url, "user name not allowed"));
    ep.User = percentDecode(auth.substr(0, at));
    auth.remove_prefix(at + 1);
  }
  std::string_view port;
  if (auth.starts_with('[')) {
    auto close = auth.find(']');
    if (close == std::string_view::npos) return api::Fail(bad(url, "unclosed '['"));
    ep.Host = std::string(auth.substr(1, close - 1));
    auto rest = auth.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return api::Fail(bad(url, "bad host"));
      port = rest.substr(1);
    }
  } else {
    auto colon = auth.find(':');
    ep.Host = std::string(auth.substr(0, colon));
    if (colon != std::string_view::npos) port = auth.substr(colon + 1);
  }
  if (!port.empty()) {
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        std::stoi(std::string(port)) > 65535) {
      return api::Fail(bad(url, "bad port"));
    }
    ep.Port = std::string(port);
  }
  if (ep.Host.empty()) return api::Fail(bad(url, "no host"));
  if (hasControl(ep.Host) || hasControl(ep.User)) return api::Fail(bad(url, "bad host"));
  if (ep.Host.starts_with('-')) return api::Fail(bad(url, "host begins with '-'"));
  if (ep.User.starts_with('-')) return api::Fail(bad(url, "user name begins with '-'"));
  return {};
}

api::Expected<void> checkPath(std::string_view url, const Endpoint& ep) {
  if (ep.Path.empty() || ep.Path == "/") return api::Fail(bad(url, "no repository path"));
  if (ep.Path.find('\0') != std::string::npos) return api::Fail(bad(url, "NUL byte in path"));
  if (ep.Path.starts_with('-')) return api::Fail(bad(url, "path begins with '-'"));
  return {};
}

}  // namespace

api::Expected<Endpoint> ParseEndpoint(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return api::Fail(bad("", "NUL byte"));
  if (url.empty()) return api::Fail(bad(url, "empty"));
  Endpoint ep;
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    std::string scheme(url.substr(0, sep));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view rest = url.substr(sep + 3);
    auto slash = rest.find('/');
    std::string_view auth = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
    if (scheme == "http" || scheme == "https") {
      if (auth.empty()) return api::Fail(bad(url, "no host"));
      if (hasControl(url)) return api::Fail(bad(url, "control character"));
      ep.Kind = Transport::HTTP;
      ep.URL = std::string(url);
      while (ep.URL.ends_with('/')) ep.URL.pop_back();
      return ep;
    }
    if (scheme == "git") {
      ep.Kind = Transport::Git;
      if (auto ok = splitAuthority(url, auth, ep, false); !ok) return api::Fail(ok.error());
      ep.Path = percentDecode(path);
      if (auto ok = checkPath(url, ep); !ok) return api::Fail(ok.error());
      return ep;
    }
    if (scheme == "ssh" || scheme == "git+ssh" || scheme == "ssh+git") {
      ep.Kind = Transport::SSH;
      if (auto ok = splitAuthority(url, auth, ep, true); !ok) return api::Fail(ok.error());
      ep.Path = percentDecode(path);
      // "ssh://host/~user/repo" names a path relative to a home directory.
      if (ep.Path.starts_with("/~")) ep.Path.erase(0, 1);
      if (auto ok = checkPath(url, ep); !ok) return api::Fail(ok.error());
      return ep;
    }
    if (scheme == "file") {
      if (!auth.empty() && auth != "localhost") return api::Fail(bad(url, "file URL names a host"));
      ep.Kind = Transport::Local;
      ep.Path = percentDecode(path);
      if (auto ok = checkPath(url, ep); !ok) return api::Fail(ok.error());
      return ep;
    }
    return api::Fail(bad(url, "unsupported scheme " + scheme));
  }
  // The short SSH form: a ":" with no "/" before it (a bracketed host may hold colons).
  std::size_t colon = std::string_view::npos;
  if (auto bracket = url.find('['); bracket != std::string_view::npos && url.find('/') > bracket) {
    auto close = url.find("]:", bracket);
    if (close != std::string_view::npos && url.find('/') > close) colon = close + 1;
  } else {
    colon = url.find(':');
    if (colon != std::string_view::npos && url.find('/') < colon) colon = std::string_view::npos;
  }
  if (colon != std::string_view::npos) {
    ep.Kind = Transport::SSH;
    std::string_view auth = url.substr(0, colon);
    // The host part of the short form has no port; brackets only delimit an address.
    std::string_view host = auth;
    if (auto at = auth.rfind('@'); at != std::string_view::npos) {
      ep.User = std::string(auth.substr(0, at));
      host = auth.substr(at + 1);
    }
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    ep.Host = std::string(host);
    if (ep.Host.empty()) return api::Fail(bad(url, "no host"));
    if (hasControl(ep.Host) || hasControl(ep.User)) return api::Fail(bad(url, "bad host"));
    if (ep.Host.starts_with('-')) return api::Fail(bad(url, "host begins with '-'"));
    if (ep.User.starts_with('-')) return api::Fail(bad(url, "user name begins with '-'"));
    ep.Path = std::string(url.substr(colon + 1));
    if (auto ok = checkPath(url, ep); !ok) return api::Fail(ok.error());
    return ep;
  }
  ep.Kind = Transport::Local;
  ep.Path = std::string(url);
  if (auto ok = checkPath(url, ep); !ok) return api::Fail(ok.error());
  return ep;
}

std::string RedactedURL(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  const std::size_t authority = sep + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
  const std::size_t at = url.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  std::string scheme(url.substr(0, sep));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t secret = authority;  // where the hidden part of the user information begins
  if (scheme != "http" && scheme != "https") {
    const std::size_t colon = url.substr(0, at).find(':', authority);
    if (colon == std::string_view::npos) return std::string(url);
    secret = colon + 1;
  }
  return std::string(url.substr(0, secret)) + "<redacted>" + std::string(url.substr(at));
}

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '!') {
      out += "'\\";
      out += c;
      out += '\'';
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::vector<std::string> SSHCommand(const Endpoint& ep) {
  std::vector<std::string> argv = {"ssh",
                                   "-o",
                                   "BatchMode=yes",
                                   "-o",
                                   "ConnectTimeout=" + std::to_string(kConnectTimeout.count()),
                                   "-o",
                                   "SendEnv=GIT_PROTOCOL"};
  if (!ep.Port.empty()) {
    argv.push_back("-p");
    argv.push_back(ep.Port);
  }
  argv.push_back(ep.User.empty() ? ep.Host : ep.User + "@" + ep.Host);
  argv.push_back("git-upload-pack " + ShellQuote(ep.Path));
  return argv;
}

std::vector<std::string> LocalCommand(const Endpoint& ep) {
  return {"git", "upload-pack", ep.Path};
}

}  // namespace licensedb::internal::git
