// Repository addresses: parsing the URL forms users write and the commands that reach them.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "licensedb/api/error.h"

namespace licensedb::internal::git {

enum class Transport { HTTP, Git, SSH, Local };

// Where a repository is and how to reach it.
struct Endpoint {
  Transport Kind = Transport::Local;
  std::string URL;   // HTTP: the repository URL, without a trailing "/"
  std::string User;  // SSH: the login name, or empty
  std::string Host;  // Git and SSH: the host name or address, without brackets
  std::string Port;  // Git and SSH: the decimal port, or empty for the default
  std::string Path;  // Git, SSH and Local: the repository path as the server is to see it

  bool operator==(const Endpoint&) const = default;
};

// Parses "http(s)://...", "git://host[:port]/path", "ssh://[user@]host[:port]/path" (also
// "git+ssh://" and "ssh+git://"), "file://[localhost]/path", the short SSH form
// "[user@]host:path" (no "/" before the first ":") and, for anything else, a local path.
// Percent escapes in Git, SSH and file paths are decoded; of SSH user information only the login
// name is kept. Refuses NUL bytes; user names, hosts and paths that begin with "-", which a
// command would read as options; and remote helper forms "<name>::<address>" (ext::, fd::, ...).
api::Expected<Endpoint> ParseEndpoint(std::string_view url);

// `url` fit to be shown: the credentials of a "scheme://userinfo@host" URL replaced by
// "<redacted>" (for HTTP and HTTPS the whole user information, since a token is often written as
// the user name; for other schemes only the password after ":"), also when the password holds
// "/", "?", "#" or "@", and the password of the short form "user:password@host:path"; in a
// "scheme://" URL also the values of the query and fragment parameters that carry credentials:
// access_token, token, private_token, auth, key, signature, sig, apikey, api_key, X-Amz-* and
// X-Goog-*, and any name that contains "token", "secret" or "password" (names compared
// percent-decoded and ignoring case). Other texts come back unchanged.
std::string RedactedURL(std::string_view url);

// `text` with every occurrence of the credentials of `url` (those RedactedURL hides) replaced by
// "<redacted>", wherever they stand, in every form that may come back: as written in the URL,
// percent-decoded and encoded again, as peer text shows them, and for HTTP user information in
// base64 as the Authorization header carries it ("user:password", or a token with ":").
std::string Redacted(std::string_view text, std::string_view url);

// `text` quoted for a POSIX shell: inside single quotes, with ' and ! each set outside them.
std::string ShellQuote(std::string_view text);

// The argument vector that runs git-upload-pack at an SSH endpoint through the system ssh,
// non-interactively, with the repository path quoted for the remote shell.
std::vector<std::string> SSHCommand(const Endpoint& endpoint);

// The argument vector that runs git-upload-pack on a local repository.
std::vector<std::string> LocalCommand(const Endpoint& endpoint);

}  // namespace licensedb::internal::git
