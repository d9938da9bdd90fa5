#include "licensedb/internal/git/url.h"

#include <gtest/gtest.h>

namespace licensedb::internal::git {
namespace {

TEST(ParseEndpointTest, UrlForms) {
  struct Case {
    std::string url;
    Endpoint want;
  } cases[] = {
      {"https://example.com/org/repo.git/",
       {Transport::HTTP, "https://example.com/org/repo.git", "", "", "", ""}},
      {"HTTP://example.com/repo", {Transport::HTTP, "HTTP://example.com/repo", "", "", "", ""}},
      {"git://example.com/repo.git", {Transport::Git, "", "", "example.com", "", "/repo.git"}},
      {"git://[::1]:9999/r%20x", {Transport::Git, "", "", "::1", "9999", "/r x"}},
      {"ssh://me@example.com:2222/srv/repo",
       {Transport::SSH, "", "me", "example.com", "2222", "/srv/repo"}},
      {"git+ssh://example.com/~me/repo", {Transport::SSH, "", "", "example.com", "", "~me/repo"}},
      {"git@example.com:org/repo.git",
       {Transport::SSH, "", "git", "example.com", "", "org/repo.git"}},
      {"example.com:repo", {Transport::SSH, "", "", "example.com", "", "repo"}},
      {"me@[::1]:repo", {Transport::SSH, "", "me", "::1", "", "repo"}},
      {"file:///srv/my%20repo", {Transport::Local, "", "", "", "", "/srv/my repo"}},
      {"file://localhost/srv/repo", {Transport::Local, "", "", "", "", "/srv/repo"}},
      {"/srv/repo", {Transport::Local, "", "", "", "", "/srv/repo"}},
      {"./dir:with-colon", {Transport::Local, "", "", "", "", "./dir:with-colon"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = ParseEndpoint(c.url);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
}

// Nothing in a URL may turn into an option of ssh or git-upload-pack.
TEST(ParseEndpointTest, RefusesWhatWouldBeReadAsOptions) {
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"ssh://-oProxyCommand=x/repo", "host begins with '-'"},
      {"-oProxyCommand=x:repo", "host begins with '-'"},
      {"ssh://-l@host/repo", "user name begins with '-'"},
      {"-oProxyCommand=x@host:repo", "user name begins with '-'"},
      {"host:-u/evil", "path begins with '-'"},
      {"--upload-pack=touch", "path begins with '-'"},
      {"file://--help", "file URL names a host"},
      {"git://host:99999/repo", "bad port"},
      {"ssh://host:22x/repo", "bad port"},
      {"git://user@host/repo", "user name not allowed"},
      {"git://host", "no repository path"},
      {"git:///repo", "no host"},
      {"https:///repo", "no host"},
      {std::string("git://host/re\0po", 16), "NUL byte"},
      {"ftp://host/repo", "unsupported scheme ftp"},
      {"", "empty"},
      // Remote helper forms are never read as a host named "ext" or "fd".
      {"ext::sh -c touch% /tmp/pwned", "the ext:: transport, which runs commands, is refused"},
      {"ext::ssh", "the ext:: transport, which runs commands, is refused"},
      {"fd::17", "the fd:: transport, which reads file descriptors, is refused"},
      {"fd::3,4/repo", "the fd:: transport, which reads file descriptors, is refused"},
      {"persistent-https::host/repo", "remote helper transports (persistent-https::)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = ParseEndpoint(c.url);
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().Text().find(c.error), std::string::npos) << got.error().Text();
  }
}

TEST(RedactedURLTest, HidesCredentials) {
  struct Case {
    std::string in, want;
  } cases[] = {
      // A password may hold any character, even those that end an authority.
      {"https://user:pa/ss@host/r.git", "https://<redacted>@host/r.git"},
      {"https://user:pa?ss@host/r.git", "https://<redacted>@host/r.git"},
      {"https://user:pa#ss@host/r.git", "https://<redacted>@host/r.git"},
      {"https://user:p@ss@host/r.git", "https://<redacted>@host/r.git"},
      {"ssh://git:pa/ss@host/r.git", "ssh://git:<redacted>@host/r.git"},
      {"user:s3cret@host:r.git", "user:<redacted>@host:r.git"},
      {"https://user:s3cret@host/r.git", "https://<redacted>@host/r.git"},
      {"HTTP://ghp_token@host/r.git", "HTTP://<redacted>@host/r.git"},
      {"https://host/r.git?a@b", "https://host/r.git?a@b"},  // "@" past the authority
      {"https://host/u@x/r.git", "https://host/u@x/r.git"},
      {"ssh://git@host/r.git", "ssh://git@host/r.git"},  // an SSH login name is no secret
      {"ssh://git:pw@host/r.git", "ssh://git:<redacted>@host/r.git"},
      {"git@host:r.git", "git@host:r.git"},
      {"/srv/repo@2", "/srv/repo@2"},
      // Query and fragment parameters that carry credentials, whatever their case or encoding.
      {"http://host/r.git?access_token=ghp_1&x=1", "http://host/r.git?access_token=<redacted>&x=1"},
      {"https://host/r.git?ref=main;Private_Token=glpat-2",
       "https://host/r.git?ref=main;Private_Token=<redacted>"},
      {"https://host/r?X-Amz-Credential=AKIA%2F1&X-Amz-Signature=ab12&n=2",
       "https://host/r?X-Amz-Credential=<redacted>&X-Amz-Signature=<redacted>&n=2"},
      {"https://host/r?my%5Fsecret=s1&db_password=p2&auth=a3&key=k4&signature=g5",
       "https://host/r?my%5Fsecret=<redacted>&db_password=<redacted>&auth=<redacted>&key=<redacted>"
       "&signature=<redacted>"},
      {"https://host/r?OAuthToken=t6#id_token=t7",
       "https://host/r?OAuthToken=<redacted>#id_token=<redacted>"},
      {"https://host/r?token=a?b", "https://host/r?token=<redacted>"},  // "?" inside a value
      {"https://u:pw@host/r?token=t8", "https://<redacted>@host/r?token=<redacted>"},
      {"https://host/r?token=&monkey=1&tokenless", "https://host/r?token=&monkey=1&tokenless"},
      {"git://host/r?token=t9", "git://host/r?token=<redacted>"},
      {"/srv/r?token=local", "/srv/r?token=local"},  // a path, not a URL
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedURL(c.in), c.want) << c.in;
}

// Wherever a message repeats the credentials, as written or decoded, they are hidden.
TEST(RedactedTest, HidesEveryFormInAMessage) {
  struct Case {
    std::string url, message, want;
  } cases[] = {
      {"https://u:p%2Fss%40x@host/r", "Could not resolve u:p/ss@x@host (p%2Fss%40x)",
       "Could not resolve <redacted>@host (<redacted>)"},
      {"https://tok%65n@host/r", "token tok%65n", "<redacted> <redacted>"},
      {"ssh://me:hunter2@host/r", "me:hunter2@host: Permission denied; hunter2",
       "me:<redacted>@host: Permission denied; <redacted>"},
      {"ssh://me@host/r", "me@host: Permission denied", "me@host: Permission denied"},
      {"git://host/r", "nothing secret", "nothing secret"},
      // A server repeating a password with a backslash, escaped as its text is shown.
      {"ssh://me:a%5Cb@host/r", "remote error: no access for a\\\\b",
       "remote error: no access for <redacted>"},
      // The Authorization header that libcurl sends for the user information, in base64.
      {"http://alice:s3cr:t!pw@host/r.git",
       "remote error: Authorization: Basic YWxpY2U6czNjcjp0IXB3",
       "remote error: Authorization: Basic <redacted>"},
      {"https://u:p%2Fss%40x@host/r", "Basic dTpwL3NzQHg= (dTpwL3NzQHg)",
       "Basic <redacted>= (<redacted>)"},
      {"https://ghp_tok@host/r", "Basic Z2hwX3Rvazo= Basic OmdocF90b2s= ghp_tok",
       "Basic <redacted>= Basic <redacted>= <redacted>"},
      {"https://ab%3Fc@host/r", "YWI/Yzo YWI_Yzo", "<redacted> <redacted>"},  // both alphabets
      // Decoded, and encoded again with hex digits of either case.
      {"https://u:p%2fss@host/r", "u:p/ss u%3Ap%2Fss u%3ap%2fss",
       "<redacted> <redacted> <redacted>"},
      // A credential parameter's value, wherever the server repeats it, decoded or not.
      {"http://host/r.git?access_token=ghp_9%2B9",
       "GET /r.git?access_token=ghp_9%2B9/info/refs: ghp_9+9",
       "GET /r.git?access_token=<redacted>/info/refs: <redacted>"},
      {"http://host/r.git?sig=a+b", "sig a b", "sig <redacted>"},
      {"http://host/r.git?page=2", "page 2", "page 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Redacted(c.message, c.url), c.want) << c.url;
}

TEST(ShellQuoteTest, QuotesForThePosixShell) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"repo.git", "'repo.git'"},
      {"my repo", "'my repo'"},
      {"it's", "'it'\\''s'"},
      {"wow!", "'wow'\\!''"},
      {"$(rm -rf ~);`x`", "'$(rm -rf ~);`x`'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.in), c.want) << c.in;
}

TEST(CommandTest, ArgumentVectors) {
  auto ep = ParseEndpoint("ssh://git@example.com:2222/srv/it's.git");
  ASSERT_TRUE(ep.has_value());
  EXPECT_EQ(SSHCommand(*ep),
            (std::vector<std::string>{"ssh", "-o", "BatchMode=yes", "-o", "ConnectTimeout=30", "-o",
                                      "SendEnv=GIT_PROTOCOL", "-p", "2222", "git@example.com",
                                      "git-upload-pack '/srv/it'\\''s.git'"}));
  // Only the login name reaches ssh; the password stays here.
  ep = ParseEndpoint("ssh://me:hunter2@example.com/r.git");
  ASSERT_TRUE(ep.has_value());
  EXPECT_EQ(SSHCommand(*ep),
            (std::vector<std::string>{"ssh", "-o", "BatchMode=yes", "-o", "ConnectTimeout=30", "-o",
                                      "SendEnv=GIT_PROTOCOL", "me@example.com",
                                      "git-upload-pack '/r.git'"}));
  ep = ParseEndpoint("example.com:repo");
  ASSERT_TRUE(ep.has_value());
  EXPECT_EQ(SSHCommand(*ep), (std::vector<std::string>{
                                 "ssh", "-o", "BatchMode=yes", "-o", "ConnectTimeout=30", "-o",
                                 "SendEnv=GIT_PROTOCOL", "example.com", "git-upload-pack 'repo'"}));
  ep = ParseEndpoint("/srv/a b;c");
  ASSERT_TRUE(ep.has_value());
  EXPECT_EQ(LocalCommand(*ep), (std::vector<std::string>{"git", "upload-pack", "/srv/a b;c"}));
}

}  // namespace
}  // namespace licensedb::internal::git
