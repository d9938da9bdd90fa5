/*
 * Carries the bytes of a Git exchange over a TCP socket, a child process or HTTP, with limits on
 * total time and on silence. DialTCP and Spawn both hand back an FDConnection, which owns its
 * descriptors and any child, and waits in poll up to a deadline instead of blocking in a read or
 * write. HTTPClient::Request drives one libcurl handle, kept between calls for its open
 * connection. Callbacks on that handle cap the body and detect a stall; they can only abort the
 * transfer, so they leave flags that Request turns into errors afterwards. curlLibrary must have
 * bound the library before a handle is made.
 */
#include "licensedb/internal/git/transport.h"

#include "licensedb/internal/git/peertext.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <type_traits>

// The process environment, which Spawn copies and filters for its child.
extern char** environ;

namespace licensedb::internal::git {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of a child's standard error that are kept for error messages; the rest is read and
// dropped.
constexpr std::size_t kMaxDiagnostics = 4096;
constexpr long kMaxRedirects = 10;
// Hosting services decide on the smart protocol by a user agent that begins with "git/".
constexpr const char* kUserAgent = "git/2.0 (verdaxis 0.1)";

// Variables that would point a local git-upload-pack at some other repository.
constexpr std::string_view kRepositoryVariables[] = {"GIT_DIR",
                                                     "GIT_WORK_TREE",
                                                     "GIT_COMMON_DIR",
                                                     "GIT_OBJECT_DIRECTORY",
                                                     "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                                                     "GIT_INDEX_FILE",
                                                     "GIT_NAMESPACE",
                                                     "GIT_PREFIX",
                                                     "GIT_SHALLOW_FILE",
                                                     "GIT_GRAFT_FILE",
                                                     "GIT_CONFIG",
                                                     "GIT_CONFIG_PARAMETERS",
                                                     "GIT_CONFIG_COUNT",
                                                     "GIT_IMPLICIT_WORK_TREE",
                                                     "GIT_REPLACE_REF_BASE",
                                                     "GIT_NO_REPLACE_OBJECTS",
                                                     "GIT_PROTOCOL"};

// The flags are read first so that O_NONBLOCK is added to them and the others stay set.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The stall rule: each window of `stall` must bring at least this many bytes, one per second.
long long stallMinimum(std::chrono::milliseconds stall) {
  // A window of 30 s must bring 30 bytes. One of 500 ms counts as 0 whole seconds, so the floor of
  // 1 still makes total silence a stall.
  return std::max<long long>(std::chrono::duration_cast<std::chrono::seconds>(stall).count(), 1);
}

// The failure of a peer that broke the stall rule.
api::Error stalled(std::chrono::milliseconds stall) {
  return api::Error(
      "peer stalled: fewer than 1 byte a second for " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stall).count()) + " s");
}

// Milliseconds left until `t`, as a timeout for poll: 0 once `t` has passed, since a negative
// value would make poll wait without end. The upper bound, 1 << 30 ms or about 12 days, keeps the
// count within an int.
int msUntil(Clock::time_point t) {
  // The maximum time point stands for no limit; callers that wait in a loop simply poll again
  // after the 12 days.
  if (t == Clock::time_point::max()) return 1 << 30;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
}

// Now + `d`, but no later than `end`.
Clock::time_point until(Clock::time_point end, std::chrono::milliseconds d) {
  auto now = Clock::now();
  // With 20 s left and `d` of 30 s the result is `end`. The sum is formed only when it does not
  // pass `end`, so it cannot overflow.
  return end - now < d ? end : now + d;
}

// Requests go out in one write each and need no segment held back for an acknowledgement
// (Nagle); a small answer is acknowledged at once instead of some 40 ms later, which would hold
// the server's next segment back as long. Linux clears TCP_QUICKACK as it sees fit, so it is set
// again before each read. Failures only cost time.
void setNoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}
void setQuickAck(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// A stream over a socket, optionally to a child process whose standard error is a pipe. A TCP
// connection (`tcp`) acknowledges what it reads at once.
class FDConnection final : public Connection {
 public:
  // Takes ownership of both descriptors and of the child. `errFd` is -1 and `pid` 0 when there is
  // no child. `fd` must be a socket even for a child, because Read and Write use recv and send.
  FDConnection(int fd, int errFd, pid_t pid, const Deadlines& d, bool tcp = false)
      : fd_(fd), errFd_(errFd), pid_(pid), tcp_(tcp), stall_(d.Stall), end_(d.End) {
    setNonBlocking(fd_);
    if (errFd_ >= 0) setNonBlocking(errFd_);
    // The first stall window opens here, not at the first Read.
    windowStart_ = Clock::now();
  }
  // A copy would close the same descriptors and reap the same child a second time.
  FDConnection(const FDConnection&) = delete;
  FDConnection& operator=(const FDConnection&) = delete;
  ~FDConnection() override {
    ::close(fd_);
    if (errFd_ >= 0) ::close(errFd_);
    // The test must be for above 0: kill with pid 0 would signal this process's own group. SIGKILL
    // cannot be ignored, so the waitpid that follows ends soon, and it leaves no zombie behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Sends the whole of `data` or fails. The stall limit is renewed whenever some bytes are taken,
  // so a slow reader is tolerated as long as it makes progress; `end_` is never extended.
  api::Expected<void> Write(std::string_view data) override {
    auto deadline = until(end_, stall_);
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a closed peer into an EPIPE error here; without it SIGPIPE could end
      // the process.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        deadline = until(end_, stall_);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return api::Fail(withDiagnostics(api::Error::FromErrno("write", errno)));
      }
      // `deadline` is never later than `end_`, so once the time limit is over both tests would
      // hold. This one comes first to name the true cause.
      if (Clock::now() >= end_) return api::Fail(withDiagnostics(ErrTimeLimit()));
      if (Clock::now() >= deadline)
        return api::Fail(withDiagnostics(api::Error("peer stopped reading")));
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, msUntil(deadline));
    }
    return {};
  }

  // A window of `stall_` must carry at least one byte per second of it.
  api::Expected<std::size_t> Read(char* buf, std::size_t n) override {
    while (true) {
      if (tcp_) setQuickAck(fd_);
      ssize_t got = ::recv(fd_, buf, n, 0);
      // 0 means that the peer has closed its side, and is passed on as a success. Data that has
      // already arrived is returned before any limit is looked at.
      if (got >= 0) {
        windowBytes_ += static_cast<std::size_t>(got);
        return static_cast<std::size_t>(got);
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return api::Fail(withDiagnostics(api::Error::FromErrno("read", errno)));
      }
      auto windowEnd = windowStart_ + stall_;
      if (Clock::now() >= end_) return api::Fail(withDiagnostics(ErrTimeLimit()));
      // The window has run out with nothing waiting. For a window of 30 s, 12 bytes are a stall,
      // while 45 bytes open a new window that starts from zero: the surplus of 15 is not carried
      // over.
      if (Clock::now() >= windowEnd) {
        if (windowBytes_ < static_cast<std::size_t>(stallMinimum(stall_))) {
          return api::Fail(withDiagnostics(stalled(stall_)));
        }
        windowStart_ = Clock::now();
        windowBytes_ = 0;
        continue;
      }
      pollfd p[2] = {{fd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
      // Wakes at whichever limit comes first; the loop then finds out which one it was. The second
      // entry is left out when there is no error pipe.
      int rc = ::poll(p, errFd_ >= 0 ? 2 : 1, msUntil(std::min(windowEnd, end_)));
      // Standard error is emptied while waiting for the answer: a child that filled the pipe would
      // block in its own write and never get to answering. POLLHUP must lead there too, so that
      // the pipe is closed and stops waking poll.
      if (rc > 0 && errFd_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) drainErrors();
    }
  }

  std::string Diagnostics() override {
    // Takes only what the child has written by now, as the pipe is non-blocking. Inner newlines
    // become spaces so that the text fits on one line of an error message.
    drainErrors();
    std::string text = errors_;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return PeerText(text);
  }

 private:
  void drainErrors() {
    if (errFd_ < 0) return;
    char chunk[1024];
    while (true) {
      ssize_t got = ::read(errFd_, chunk, sizeof chunk);
      if (got > 0) {
        // Keeps reading past the limit but appends only what still fits: with 4000 bytes held, a
        // chunk of 1024 adds 96, and later ones add nothing. The inner min keeps the subtraction
        // from wrapping below zero.
        errors_.append(chunk,
                       std::min(static_cast<std::size_t>(got),
                                kMaxDiagnostics - std::min(kMaxDiagnostics, errors_.size())));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0) {
        ::close(errFd_);
        // End of file: -1 takes the pipe out of later polls and keeps the destructor from closing
        // the number again, which might by then belong to another file.
        errFd_ = -1;
      }
      // Reached at end of file, when the pipe is empty for now (EAGAIN), or on a read error, which
      // is not reported.
      return;
    }
  }

  // Adds what the child said to the error, as in "read: reason (message)". Without a child, or
  // with a silent one, `e` is returned as it is.
  api::Error withDiagnostics(api::Error e) {
    std::string d = Diagnostics();
    return d.empty() ? e : api::Error(e.Text() + " (" + d + ")");
  }

  int fd_;
  // Read end of the child's standard error, or -1 if there is none or it has ended.
  int errFd_;
  pid_t pid_;
  bool tcp_;
  // Serves Write as the longest wait without progress and Read as the length of its window.
  std::chrono::milliseconds stall_;
  Clock::time_point end_;
  Clock::time_point windowStart_;
  // Bytes received since `windowStart_`, summed over calls of Read.
  std::size_t windowBytes_ = 0;
  std::string errors_;
};

// libcurl, loaded on the first HTTP request: linking it would load its two dozen libraries (TLS,
// Kerberos, LDAP, ...) into every process, which costs a run on local directories about 12 ms
// and 6 MB for nothing.
struct Curl {
  // The types come from curl's own declarations, so a call through a pointer is checked like a
  // direct one, apart from the variadic arguments of `setopt` and `getinfo`.
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_easy_reset) reset = nullptr;
  decltype(&curl_easy_strerror) strerror = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// The loaded library, or the reason it could not be loaded.
const api::Expected<Curl>& curlLibrary() {
  // A function-local static is initialised once even if several threads arrive together, which
  // also runs curl's global initialisation once. A failure is kept as well: later requests get the
  // same error without another attempt.
  static const api::Expected<Curl> curl = []() -> api::Expected<Curl> {
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return api::Fail("cannot load libcurl: " + std::string(::dlerror()));
    Curl c;
    bool complete = true;
    // Looks up one function and casts the address to the type of the member it fills. `complete`
    // turns false at the first missing name and stays so, which lets one test after the last call
    // cover them together.
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      complete = complete && fn != nullptr;
    };
    bind(c.globalInit, "curl_global_init");
    bind(c.easyInit, "curl_easy_init");
    bind(c.setopt, "curl_easy_setopt");
    bind(c.perform, "curl_easy_perform");
    bind(c.getinfo, "curl_easy_getinfo");
    bind(c.cleanup, "curl_easy_cleanup");
    bind(c.reset, "curl_easy_reset");
    bind(c.strerror, "curl_easy_strerror");
    bind(c.slistAppend, "curl_slist_append");
    bind(c.slistFreeAll, "curl_slist_free_all");
    if (!complete) return api::Fail("cannot load libcurl: a function is missing");
    if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      return api::Fail("cannot load libcurl: initialisation failed");
    }
    return c;  // the library stays loaded for the life of the process
  }();
  return curl;
}

// Where curlWrite puts the response body, and the most it may hold.
struct CurlBody {
  std::string* out;
  std::size_t max;
  bool tooLarge = false;
};

// Appends one piece of the body. Returning fewer bytes than were given makes libcurl abort the
// transfer; `tooLarge` tells Request why.
std::size_t curlWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<CurlBody*>(user);
  std::size_t n = size * count;
  // Compares with the room left, so nothing is added that could overflow. With a maximum of 100
  // and 90 held, a piece of 20 is refused and one of 10 still fits.
  if (n > body->max - std::min(body->max, body->out->size())) {
    body->tooLarge = true;
    return 0;
  }
  body->out->append(data, n);
  return n;
}

// The stall rule of every transport, for libcurl. Its own low-speed check averages over both
// directions, so a request body sent at once would hide a server that then says nothing for
// longer than the window.
struct CurlStall {
  const Curl* lib = nullptr;
  CURL* curl = nullptr;  // whose connection is acknowledged at once as data arrives
  std::chrono::milliseconds stall;
  Clock::time_point windowStart = Clock::now();
  curl_off_t windowFrom = 0;  // bytes received when the window began
  bool stalled = false;
};

// Does two jobs: renews the quick acknowledgement on the active socket, and applies the stall rule
// to received bytes alone. It also runs while nothing arrives, which is how silence is noticed.
int curlProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* w = static_cast<CurlStall*>(user);
  // libcurl calls this after each piece of data it receives.
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (w->lib->getinfo(w->curl, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK && fd != CURL_SOCKET_BAD) {
    setQuickAck(fd);
  }
  const Clock::time_point now = Clock::now();
  if (now - w->windowStart < w->stall) return 0;
  // `received` is a running total, so the window's share is the difference: a 30 s window that
  // began at 1000 bytes and now stands at 1020 brought 20, fewer than 30, and is a stall.
  if (received - w->windowFrom < stallMinimum(w->stall)) {
    w->stalled = true;
    return 1;  // aborts the transfer
  }
  w->windowStart = now;
  w->windowFrom = received;
  return 0;
}

// Called by libcurl for a new socket before it connects. A reused connection does not pass here
// again; its TCP_NODELAY persists and curlProgress renews the quick acknowledgement.
int curlSocketOptions(void*, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    setNoDelay(fd);
    setQuickAck(fd);
  }
  return CURL_SOCKOPT_OK;
}

}  // namespace

// One shared value for the overall limit, returned by the socket and HTTP paths alike.
const api::Error& ErrTimeLimit() {
  static const api::Error e = api::Error::Sentinel("the clone's time limit ran out");
  return e;
}

// Tries the host's addresses in the resolver's order and returns the first that connects. If none
// does, the error is that of the last attempt.
api::Expected<std::unique_ptr<Connection>> DialTCP(const std::string& host, const std::string& port,
                                                   const Deadlines& deadlines) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) return api::Fail("cannot resolve " + host + ": " + ::gai_strerror(rc));
  api::Error last("cannot connect to " + host + ":" + port);
  // One connect deadline is shared by the addresses, not granted anew to each.
  auto deadline = until(deadlines.End, deadlines.Connect);
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      last = api::Error::FromErrno("socket", errno);
      continue;
    }
    setNoDelay(fd);
    setQuickAck(fd);
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      // A non-blocking connect is normally still under way at this point. The socket turns
      // writable when it ends, whether well or badly, so SO_ERROR has to be read for the outcome;
      // it sets `err` to 0 on success.
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int n = ::poll(&p, 1, msUntil(deadline));
        socklen_t len = sizeof err;
        if (n <= 0) {
          err = ETIMEDOUT;
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
          err = errno;
        }
      }
    }
    if (err == 0) {
      ::freeaddrinfo(res);
      return std::make_unique<FDConnection>(fd, -1, 0, deadlines, true);
    }
    ::close(fd);
    if (Clock::now() >= deadlines.End) {
      ::freeaddrinfo(res);
      return api::Fail(ErrTimeLimit());
    }
    last = api::Error::FromErrno("connect to " + host + ":" + port, err);
  }
  ::freeaddrinfo(res);
  return api::Fail(last);
}

// Runs `argv` with one end of a socket pair as both its standard input and output and a pipe as
// its standard error, and wraps the parent's ends in an FDConnection that will kill and reap it.
api::Expected<std::unique_ptr<Connection>> Spawn(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& env,
                                                 const Deadlines& deadlines) {
  if (argv.empty()) return api::Fail("nothing to run");
  int sv[2];
  // A socket pair instead of two pipes gives one descriptor for both directions, on which send and
  // recv work. Close-on-exec keeps these ends out of other programs that the process starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    return api::Fail(api::Error::FromErrno("socketpair", errno));
  }
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    // The close calls that follow may change errno, so it is saved first.
    int e = errno;
    ::close(sv[0]);
    ::close(sv[1]);
    return api::Fail(api::Error::FromErrno("pipe", e));
  }
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view var(*e);
    std::string_view name = var.substr(0, var.find('='));
    // An inherited GIT_TERMINAL_PROMPT is dropped as well, so that the value appended below is not
    // a second entry beside it.
    bool drop = name == "GIT_TERMINAL_PROMPT" ||
                std::find(std::begin(kRepositoryVariables), std::end(kRepositoryVariables), name) !=
                    std::end(kRepositoryVariables);
    if (!drop) envStrings.emplace_back(var);
  }
  envStrings.emplace_back("GIT_TERMINAL_PROMPT=0");
  // The caller's variables are not filtered: it may still set GIT_PROTOCOL, for one, although the
  // inherited value was dropped.
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  // Pointers are taken only now that `envStrings` has stopped growing; a later insertion could
  // move the strings and leave them dangling.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawnp wants pointers to mutable characters, hence a copy of the constant `argv`.
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry close-on-exec, so descriptors 0, 1 and 2 stay open in the
  // new program while the originals close.
  posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling whatever this process ignores.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A signal mask is inherited across exec too; the empty one keeps signals blocked in the calling
  // thread from being blocked in the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(sv[1]);
  ::close(errPipe[1]);
  // posix_spawnp returns the error number instead of setting errno. The child's ends are already
  // closed on both paths: had the parent kept them open, it would never read end of file after the
  // child exits.
  if (rc != 0) {
    ::close(sv[0]);
    ::close(errPipe[0]);
    return api::Fail(api::Error::FromErrno("run " + argv[0], rc));
  }
  return std::make_unique<FDConnection>(sv[0], errPipe[0], pid, deadlines);
}

HTTPClient::~HTTPClient() {
  // A non-null handle exists only if the library was loaded, so the result of curlLibrary holds a
  // value here.
  if (handle_ != nullptr) curlLibrary()->cleanup(static_cast<CURL*>(handle_));
}

// Sends a GET if `body` is null and a POST otherwise. An HTTP error status is not a failure: a 404
// comes back as a response with that `Status`, for the caller to judge.
api::Expected<HTTPResponse> HTTPClient::Request(const std::string& url, const std::string* body,
                                                const std::vector<std::string>& headers,
                                                const Deadlines& deadlines, std::size_t maxBody) {
  const api::Expected<Curl>& lib = curlLibrary();
  if (!lib) return api::Fail(lib.error());
  // The first request, or the first after a failed one, makes a new handle.
  if (handle_ == nullptr) {
    handle_ = lib->easyInit();
    if (handle_ == nullptr) return api::Fail("cannot start an HTTP request");
  } else {
    // Every option back to its default; the open connection stays.
    lib->reset(static_cast<CURL*>(handle_));
  }
  CURL* curl = static_cast<CURL*>(handle_);
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = lib->slistAppend(list, h.c_str());
  // No "Expect: 100-continue" round trip before a POST.
  list = lib->slistAppend(list, "Expect:");
  HTTPResponse response;
  CurlBody sink{&response.Body, maxBody};
  char errbuf[CURL_ERROR_SIZE] = {0};
  // `setopt` is variadic and converts nothing: numbers must be passed as the exact type that
  // libcurl reads, hence 1L, the casts to long and curl_off_t.
  lib->setopt(curl, CURLOPT_URL, url.c_str());
  lib->setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Only a GET follows redirects. A POST that is redirected returns the 3xx response itself, and
  // its body is not sent to the other address.
  lib->setopt(curl, CURLOPT_FOLLOWLOCATION, body == nullptr ? 1L : 0L);
  lib->setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for its timeouts, which would not work in a process with
  // several threads.
  lib->setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(deadlines.Connect.count()));
  // The window is at least one second, since libcurl may call curlProgress only about once a
  // second while nothing arrives.
  CurlStall stall{&*lib, curl, std::max(deadlines.Stall, std::chrono::milliseconds(1000))};
  lib->setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  lib->setopt(curl, CURLOPT_SOCKOPTFUNCTION, curlSocketOptions);
  lib->setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib->setopt(curl, CURLOPT_XFERINFOFUNCTION, curlProgress);
  lib->setopt(curl, CURLOPT_XFERINFODATA, &stall);
  if (deadlines.End != Clock::time_point::max()) {
    // libcurl reads 0 as no limit, so a deadline that has already passed becomes 1 ms.
    lib->setopt(curl, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(msUntil(deadlines.End))));
  }
  lib->setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  lib->setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  lib->setopt(curl, CURLOPT_HTTPHEADER, list);
  lib->setopt(curl, CURLOPT_WRITEFUNCTION, curlWrite);
  lib->setopt(curl, CURLOPT_WRITEDATA, &sink);
  lib->setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  if (body != nullptr) {
    lib->setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy the body; the caller's string has to last until `perform` returns. The
    // explicit size lets it contain zero bytes.
    lib->setopt(curl, CURLOPT_POSTFIELDS, body->data());
    lib->setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  CURLcode rc = lib->perform(curl);
  if (rc == CURLE_OK) {
    lib->getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
    const char* type = nullptr;
    if (lib->getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
      response.ContentType = type;
    }
    const char* effective = nullptr;
    if (lib->getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      // The address that answered last, after any redirects, which may differ from `url`.
      response.URL = effective;
    }
  }
  // The handle outlives this call: it keeps no pointer to what goes with it.
  lib->setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  lib->setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  lib->setopt(curl, CURLOPT_WRITEDATA, nullptr);
  lib->setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  lib->setopt(curl, CURLOPT_NOPROGRESS, 1L);
  // Freed only after the transfer and after the handle has let go of it, because libcurl uses the
  // list in place.
  lib->slistFreeAll(list);
  if (rc != CURLE_OK) {
    // After a failure the connection may be anywhere in a response: the next request opens
    // another.
    lib->cleanup(curl);
    handle_ = nullptr;
  }
  // The flags are tested before `rc`: an abort by a callback reaches `rc` only as a general write
  // or callback error, which would hide the reason.
  if (sink.tooLarge) return api::Fail("download too large");
  if (stall.stalled) return api::Fail(stalled(stall.stall));
  if (rc == CURLE_OPERATION_TIMEDOUT && deadlines.End != Clock::time_point::max()) {
    return api::Fail(ErrTimeLimit());
  }
  if (rc != CURLE_OK) {
    // `errbuf` belongs to this call, so it is still readable after the handle's cleanup. It can be
    // empty, in which case libcurl's fixed text for the code is used.
    return api::Fail(PeerText(errbuf[0] != '\0' ? errbuf : lib->strerror(rc)));
  }
  return response;
}

}  // namespace licensedb::internal::git
