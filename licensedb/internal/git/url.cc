#include "licensedb/internal/git/url.h"

#include "licensedb/api/text.h"
#include "licensedb/internal/git/peertext.h"
#include "licensedb/internal/git/transport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace licensedb::internal::git {

namespace {

api::Error bad(std::string_view url, const std::string& why) {
  return api::Error("invalid repository URL " + std::string(url) + ": " + why);
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto byte =
        s[i] == '%' && i + 2 < s.size() ? api::HexByte(s[i + 1], s[i + 2]) : std::nullopt;
    if (byte) {
      out += static_cast<char>(*byte);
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
    // Only the login name goes on; a password after ":" is never handed to a command.
    std::string_view info = auth.substr(0, at);
    ep.User = percentDecode(info.substr(0, info.find(':')));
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
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.size() > 5 || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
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
  // "<helper>::<address>" names a remote helper; ext:: runs any command and fd:: reads
  // descriptors this process holds, so none is taken for a host name.
  if (auto helper = url.find("::"); helper != std::string_view::npos && helper > 0 &&
                                    std::all_of(url.begin(), url.begin() + helper, [](char c) {
                                      return std::isalnum(static_cast<unsigned char>(c)) ||
                                             c == '+' || c == '-' || c == '.';
                                    })) {
    std::string name(url.substr(0, helper));
    if (name == "ext")
      return api::Fail(bad(url, "the ext:: transport, which runs commands, is refused"));
    if (name == "fd") {
      return api::Fail(bad(url, "the fd:: transport, which reads file descriptors, is refused"));
    }
    return api::Fail(bad(url, "remote helper transports (" + name + "::) are not supported"));
  }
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

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// `s` with every byte but the unreserved ones of a URL written as %XX in the digits of `hex`.
std::string percentEncode(std::string_view s, const char* hex) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

// `s` in base64 without its padding, in the standard alphabet or the URL-safe one.
std::string base64(std::string_view s, bool urlSafe) {
  const char* alphabet = urlSafe
                             ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << 16;
    if (i + 1 < s.size())
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8;
    if (i + 2 < s.size()) group |= static_cast<unsigned char>(s[i + 2]);
    const std::size_t chars = std::min<std::size_t>(s.size() - i, 3) + 1;
    for (std::size_t k = 0; k < chars; ++k) out += alphabet[(group >> (18 - 6 * k)) & 63];
  }
  return out;
}

std::string lowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether a query parameter of this name (percent-decoded) carries a credential.
bool isCredentialParameter(std::string_view encoded) {
  const std::string name = lowerCase(percentDecode(encoded));
  constexpr std::string_view kNames[] = {"access_token", "token", "private_token", "auth",   "key",
                                         "signature",    "sig",   "apikey",        "api_key"};
  constexpr std::string_view kPrefixes[] = {"x-amz-", "x-goog-"};
  constexpr std::string_view kParts[] = {"token", "secret", "password"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames) ||
         std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](std::string_view p) { return name.starts_with(p); }) ||
         std::any_of(std::begin(kParts), std::end(kParts),
                     [&](std::string_view p) { return name.find(p) != std::string::npos; });
}

// The forms in which the credentials of `url` may appear in a message, longest first. For HTTP
// and HTTPS they are the whole user information (a token is often written as the user name), for
// other schemes the password after ":", and for every "scheme://" URL the values of the query and
// fragment parameters that carry credentials (isCredentialParameter). Each is taken as written,
// percent-decoded and percent-encoded again (both cases of hex digits); the user information of
// HTTP also in base64, as the Authorization header that libcurl sends carries it (the decoded
// "user:password", or a lone token with ":" after or before it). Every form is also escaped as
// peer text is shown, since a server may repeat what it was sent. A password may hold any
// character: when no "@" comes before the first "/", "?" or "#" of the authority but a ":" does,
// the user information runs to the last "@" before the next of those after the first "@".
std::vector<std::string> secrets(std::string_view url) {
  std::vector<std::string> out;
  auto keep = [&](std::string form) {
    if (form.empty()) return;
    std::string shown = PeerText(form);
    if (std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
    if (std::find(out.begin(), out.end(), shown) == out.end()) out.push_back(std::move(shown));
  };
  auto add = [&](std::string_view s) {
    if (s.empty()) return;
    const std::string decoded = percentDecode(s);
    keep(std::string(s));
    keep(decoded);
    keep(percentEncode(decoded, kUpperHex));
    keep(percentEncode(decoded, kLowerHex));
  };
  auto addBase64 = [&](const std::string& s) {
    keep(base64(s, false));
    keep(base64(s, true));
  };
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) {
    // The short SSH form "user:password@host:path".
    const std::size_t colon = url.find(':');
    const std::size_t at = url.find('@');
    if (colon == std::string_view::npos || at == std::string_view::npos || colon > at ||
        url.find('/') < colon) {
      return out;
    }
    const std::size_t last = url.substr(0, url.find(':', at)).rfind('@');
    add(url.substr(colon + 1, last - colon - 1));
    return out;
  }
  const std::string scheme = lowerCase(url.substr(0, sep));
  const bool http = scheme == "http" || scheme == "https";
  const std::size_t authority = sep + 3;
  std::size_t host = authority;  // where the host begins, after any user information
  std::size_t end = std::min(url.find_first_of("/?#", authority), url.size());
  std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < authority) {
    const std::size_t first = url.find('@', authority);
    if (first != std::string_view::npos &&
        url.substr(authority, end - authority).find(':') != std::string_view::npos) {
      end = std::min(url.find_first_of("/?#", first), url.size());
      at = url.substr(0, end).rfind('@');
    } else {
      at = std::string_view::npos;
    }
  }
  if (at != std::string_view::npos) {
    host = at + 1;
    const std::string_view info = url.substr(authority, at - authority);
    const std::size_t colon = info.find(':');
    if (http) {
      add(info);
      const std::string decoded =
          percentDecode(info.substr(0, colon)) +
          (colon == std::string_view::npos ? std::string()
                                           : ":" + percentDecode(info.substr(colon + 1)));
      addBase64(decoded);
      if (colon == std::string_view::npos) {
        addBase64(decoded + ":");
        addBase64(":" + decoded);
      }
    }
    if (colon != std::string_view::npos) add(info.substr(colon + 1));
  }
  // Parameters "name=value", separated by "&" or ";", in the query and in the fragment.
  if (const std::size_t query = url.find_first_of("?#", host); query != std::string_view::npos) {
    std::string_view params = url.substr(query + 1);
    while (!params.empty()) {
      const std::size_t next = params.find_first_of("&;#");
      const std::string_view param = params.substr(0, next);
      params.remove_prefix(next == std::string_view::npos ? params.size() : next + 1);
      const std::size_t eq = param.find('=');
      if (eq == std::string_view::npos || !isCredentialParameter(param.substr(0, eq))) continue;
      const std::string_view value = param.substr(eq + 1);
      add(value);
      // A form's "+" stands for a space.
      std::string spaced(value);
      std::replace(spaced.begin(), spaced.end(), '+', ' ');
      add(spaced);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

}  // namespace

std::string RedactedURL(std::string_view url) { return Redacted(url, url); }

std::string Redacted(std::string_view text, std::string_view url) {
  const std::vector<std::string> hidden = secrets(url);
  if (hidden.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto it = std::find_if(hidden.begin(), hidden.end(),
                           [&](const std::string& s) { return text.compare(i, s.size(), s) == 0; });
    if (it == hidden.end()) {
      out += text[i++];
    } else {
      out += "<redacted>";
      i += it->size();
    }
  }
  return out;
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
