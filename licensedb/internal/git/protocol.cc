/*
 * Fetches the pack of a remote's HEAD over HTTP, TCP, SSH or a local process, in the protocol
 * version the server answers with. FetchHead repeats fetchHead with coarser filters; over HTTP
 * fetchHead first sends a version 2 command outright, and otherwise goes through openSession and
 * fetchOver, whose first line read picks fetchV0 or fetchV2. A filtered result carries a Remote,
 * which takes over the session and later fetches further objects through the same fetchPack, one
 * call at a time under its mutex. Errors are told apart by IsBound, which decides whether another
 * attempt makes sense.
 */
#include "licensedb/internal/git/protocol.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "licensedb/internal/git/http_session.h"
#include "licensedb/internal/git/peertext.h"
#include "licensedb/internal/git/pktline.h"
#include "licensedb/internal/git/session.h"

namespace licensedb::internal::git {

namespace {

constexpr std::string_view kAgent = "agent=verdaxis/0.1";
constexpr std::string_view kDefaultGitPort = "9418";

// One static object, so that fetchHead can recognise this outcome with Is and treat it as an
// answer, not as a reason to ask again.
const api::Error& emptyRemote() {
  static const api::Error e = api::Error::Sentinel("remote repository is empty");
  return e;
}

// Counts every byte read, in `total`, so that no peer can send more than the download limit.
ReadFn limitedReader(std::function<api::Expected<std::size_t>(char*, std::size_t)> read,
                     std::size_t limit, std::shared_ptr<std::size_t> total) {
  // The count is checked after each read, so the total can pass the limit by at most the read that
  // fails. The closure shares the counter with its StreamSession, which reports it as Downloaded.
  return [read = std::move(read), total, limit](char* buf,
                                                std::size_t n) -> api::Expected<std::size_t> {
    auto got = read(buf, n);
    if (!got) return got;
    *total += *got;
    if (*total > limit) return api::Fail("download too large");
    return got;
  };
}

// A session over one two-way connection. Advertisement and Request return the same reader, because
// all answers follow one another in a single byte stream; an answer has to be read to its end
// before the next one can be understood.
class StreamSession final : public Session {
 public:
  StreamSession(std::unique_ptr<Connection> conn, std::size_t limit)
      : conn_(std::move(conn)),
        total_(std::make_shared<std::size_t>(0)),
        reader_(limitedReader([c = conn_.get()](char* b, std::size_t n) { return c->Read(b, n); },
                              limit, total_)) {}

  api::Expected<PacketReader*> Advertisement() override { return &reader_; }
  api::Expected<PacketReader*> Request(const std::string& request) override {
    if (auto ok = conn_->Write(request); !ok) return api::Fail(ok.error());
    return &reader_;
  }
  api::Error Explain(api::Error e) override {
    std::string d = conn_->Diagnostics();
    // Diagnostics already quoted in the error are not added twice. The first text stays in front,
    // so IsBound still finds its phrase after the wrapping.
    if (d.empty() || e.Text().find(d) != std::string::npos) return e;
    return api::Error(e.Text() + " (" + d + ")");
  }
  std::size_t Downloaded() const override { return *total_; }

 private:
  // The order of these members matters: the constructor builds reader_ from conn_ and total_, and
  // reader_ goes first on destruction, while the connection it points to still exists.
  std::unique_ptr<Connection> conn_;
  std::shared_ptr<std::size_t> total_;
  PacketReader reader_;
};

// Only the plain TCP transport sends a request here, since its server waits to hear which
// repository is meant. The two process transports name the repository in their command and ask for
// version 2 through the environment.
api::Expected<std::unique_ptr<Session>> openSession(const Endpoint& ep, const FetchOptions& opt) {
  switch (ep.Kind) {
    case Transport::HTTP:
      return std::make_unique<HTTPSession>(ep.URL, opt);
    case Transport::Git: {
      auto conn =
          DialTCP(ep.Host, ep.Port.empty() ? std::string(kDefaultGitPort) : ep.Port, opt.Timeouts);
      if (!conn) return api::Fail(conn.error());
      // A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart
      // from the one before the port: host "::1" with port "9419" becomes "[::1]:9419".
      std::string host = ep.Host.find(':') != std::string::npos ? "[" + ep.Host + "]" : ep.Host;
      if (!ep.Port.empty()) host += ":" + ep.Port;
      std::string request = "git-upload-pack " + ep.Path;
      // The NUL bytes are appended as characters because a literal converted to a string would end
      // at the first of them. The empty field between the two in a row sets off the extra
      // parameters, where the version is asked for.
      request += '\0';
      request += "host=" + host;
      request += '\0';
      request += '\0';
      request += "version=2";
      request += '\0';
      std::string packet;
      AppendPacket(packet, request);
      if (auto ok = (*conn)->Write(packet); !ok) return api::Fail(ok.error());
      return std::make_unique<StreamSession>(std::move(*conn), opt.MaxDownload);
    }
    case Transport::SSH: {
      auto conn = Spawn(SSHCommand(ep), {"GIT_PROTOCOL=version=2"}, opt.Timeouts);
      if (!conn) return api::Fail(conn.error());
      return std::make_unique<StreamSession>(std::move(*conn), opt.MaxDownload);
    }
    case Transport::Local: {
      // Settled here rather than by starting a process for a path that is not there.
      struct stat st;
      if (::stat(ep.Path.c_str(), &st) != 0) {
        return api::Fail(api::Error::FromErrno("repository " + ep.Path, errno));
      }
      auto conn = Spawn(LocalCommand(ep), {"GIT_PROTOCOL=version=2"}, opt.Timeouts);
      if (!conn) return api::Fail(conn.error());
      return std::make_unique<StreamSession>(std::move(*conn), opt.MaxDownload);
    }
  }
  return api::Fail("unsupported transport");
}

// Compares whole words, so "side-band" is not found in a list that holds only "side-band-64k".
bool hasWord(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    auto sp = list.find(' ');
    if (list.substr(0, sp) == word) return true;
    if (sp == std::string_view::npos) break;
    list.remove_prefix(sp + 1);
  }
  return false;
}

// The value of "key=value" among space-separated capabilities, if present.
std::optional<std::string_view> capability(std::string_view caps, std::string_view key) {
  while (!caps.empty()) {
    auto sp = caps.find(' ');
    std::string_view cap = caps.substr(0, sp);
    // The size test comes first and keeps cap[key.size()] in range; the '=' test keeps key "agent"
    // from matching "agents=x".
    if (cap.size() > key.size() && cap.starts_with(key) && cap[key.size()] == '=') {
      return cap.substr(key.size() + 1);
    }
    // A bare key gives an empty value, which is not the same as nullopt: fetchV0 takes it as proof
    // that the server knows the capability.
    if (cap == key) return std::string_view();
    if (sp == std::string_view::npos) break;
    caps.remove_prefix(sp + 1);
  }
  return std::nullopt;
}

// A server that names no format, or gives it no value, passes as SHA-1.
api::Expected<void> checkObjectFormat(std::optional<std::string_view> format) {
  if (format && !format->empty() && *format != "sha1") {
    return api::Fail("unsupported object format " + PeerText(*format));
  }
  return {};
}

// Returns a copy, which outlives further reads, unlike the payload of NextLine. Flush and the
// other markers are errors here, and `what` completes the message.
api::Expected<std::string> expectLine(PacketReader& reader, const char* what) {
  auto p = reader.NextLine();
  if (!p) return api::Fail(p.error());
  if (p->Type == PacketReader::Kind::End) {
    return api::Fail("remote closed the connection while sending " + std::string(what));
  }
  if (p->Type != PacketReader::Kind::Data) {
    return api::Fail(ProtocolError(std::string("unexpected packet in ") + what));
  }
  return std::string(p->Payload);
}

// What a version 2 server says it does, from its capability advertisement.
struct Capabilities {
  bool Shallow = false;  // fetch deepens
  bool Filter = false;   // fetch filters
  // Unset when the server names no format; preambleOf then sends no object-format line either.
  std::optional<std::string> Format;
};

// Reads the capability lines after "version 2", up to the flush.
api::Expected<Capabilities> readCapabilities(PacketReader& adv) {
  Capabilities caps;
  while (true) {
    auto p = adv.NextLine();
    if (!p) return api::Fail(p.error());
    // Only a flush ends the list. A stream that closes early yields Kind::End and fails in the
    // next test.
    if (p->Type == PacketReader::Kind::Flush) break;
    if (p->Type != PacketReader::Kind::Data) {
      return api::Fail(ProtocolError("bad capability advertisement"));
    }
    // A capability line is "key" or "key=value", the value a list of features.
    if (p->Payload.starts_with("fetch=")) {
      // The 6 skips "fetch=". The line "fetch=shallow filter" sets both flags, while a bare
      // "fetch" matches neither branch and leaves them false.
      caps.Shallow = hasWord(p->Payload.substr(6), "shallow");
      caps.Filter = hasWord(p->Payload.substr(6), "filter");
    } else if (p->Payload.starts_with("object-format=")) {
      // Copied, because the payload is gone after the next NextLine.
      caps.Format = std::string(p->Payload.substr(14));
    }
  }
  if (auto ok = checkObjectFormat(caps.Format); !ok) return api::Fail(ok.error());
  return caps;
}

// The lines every command begins with: the agent and the object format.
std::string preambleOf(const Capabilities& caps) {
  // The result is already framed as packets, so callers append it as it is, between the command
  // packet and the delimiter.
  std::string preamble;
  AppendPacket(preamble, std::string(kAgent) + "\n");
  if (caps.Format) AppendPacket(preamble, "object-format=" + *caps.Format + "\n");
  return preamble;
}

// One fetch command for `wants` and the pack it answers with.
api::Expected<std::string> fetchPack(Session& session, const std::string& preamble,
                                     const std::vector<ObjectID>& wants, bool deepen,
                                     std::string_view filter, std::size_t limit) {
  // A version 2 command is the command line, the preamble, a delimiter, the arguments and a flush.
  // No "have" lines are sent, and "done" tells the server not to wait for any, so the pack comes
  // in this one response.
  std::string fetch;
  AppendPacket(fetch, "command=fetch\n");
  fetch += preamble;
  fetch += kDelimPacket;
  AppendPacket(fetch, "no-progress\n");
  AppendPacket(fetch, "ofs-delta\n");
  if (deepen) AppendPacket(fetch, "deepen 1\n");
  if (!filter.empty()) AppendPacket(fetch, "filter " + std::string(filter) + "\n");
  for (const auto& want : wants) AppendPacket(fetch, "want " + Hex(want) + "\n");
  AppendPacket(fetch, "done\n");
  fetch += kFlushPacket;
  auto resp = session.Request(fetch);
  if (!resp) return api::Fail(resp.error());
  PacketReader& r = **resp;
  while (true) {
    auto header = expectLine(r, "the fetch response");
    if (!header) return api::Fail(header.error());
    if (*header == "packfile") {
      std::string pack;
      // Version 2 wraps the pack in side bands without being asked, hence the fixed true where
      // fetchV0 passes what it negotiated.
      if (auto ok = session.ReadPack(r, true, pack, limit); !ok) return api::Fail(ok.error());
      return pack;
    }
    if (*header != "shallow-info" && *header != "acknowledgments" && *header != "wanted-refs" &&
        *header != "packfile-uris") {
      return api::Fail(ProtocolError("unknown section \"" + PeerText(*header) + "\""));
    }
    // Sections other than the pack carry nothing a depth-1 clone needs.
    while (true) {
      auto p = r.NextLine();
      if (!p) return api::Fail(p.error());
      // A delimiter means that another section header follows. A flush or the end of the stream at
      // this point means that no pack will come.
      if (p->Type == PacketReader::Kind::Delim) break;
      if (p->Type != PacketReader::Kind::Data) {
        return api::Fail(ProtocolError("response ends before the pack"));
      }
    }
  }
}

// Takes over after fetchOver has read the first reference line, passed as `first`. It reads the
// list up to its flush, picks out HEAD and the capabilities, then sends a single request and reads
// the optional shallow list, the acknowledgement and the pack, strictly in that order.
api::Expected<FetchResult> fetchV0(Session& session, PacketReader& adv, std::string first,
                                   const FetchOptions& opt) {
  FetchResult result;
  result.Version = 0;
  std::string caps;
  // The first line carries the capabilities behind a NUL. They are cut off before the loop, or the
  // name would read as "HEAD" plus the whole list and never equal "HEAD".
  if (auto nul = first.find('\0'); nul != std::string::npos) {
    caps = first.substr(nul + 1);
    first.resize(nul);
  }
  bool found = false;
  std::string line = std::move(first);
  while (true) {
    auto sp = line.find(' ');
    if (sp == std::string::npos) return api::Fail(ProtocolError("bad ref advertisement"));
    std::string_view name = std::string_view(line).substr(sp + 1);
    if (name == "HEAD") {
      auto id = ParseHex(std::string_view(line).substr(0, sp));
      if (!id) return api::Fail(ProtocolError("bad ref advertisement"));
      result.Head = *id;
      found = true;
    }
    auto p = adv.NextLine();
    if (!p) return api::Fail(p.error());
    if (p->Type == PacketReader::Kind::Flush) break;
    if (p->Type != PacketReader::Kind::Data) {
      return api::Fail(ProtocolError("ref advertisement ends without a flush"));
    }
    line.assign(p->Payload);
  }
  // Checked before the missing HEAD, so an empty repository in another format is reported for its
  // format.
  if (auto ok = checkObjectFormat(capability(caps, "object-format")); !ok) {
    return api::Fail(ok.error());
  }
  if (!found) {
    // An empty repository advertises only "capabilities^{}" with a zero id.
    return api::Fail(emptyRemote());
  }
  // A server may send several symref entries, and capability() would stop at the first, whichever
  // reference it names. From "symref=HEAD:refs/heads/main" the 12 characters of the prefix are
  // dropped, leaving "refs/heads/main".
  for (std::string_view rest = caps; !rest.empty();) {
    auto sp = rest.find(' ');
    std::string_view cap = rest.substr(0, sp);
    if (cap.starts_with("symref=HEAD:")) result.HeadTarget = std::string(cap.substr(12));
    if (sp == std::string_view::npos) break;
    rest.remove_prefix(sp + 1);
  }
  const bool sideBand64 = hasWord(caps, "side-band-64k");
  const bool sideBand = sideBand64 || hasWord(caps, "side-band");
  const bool shallow = hasWord(caps, "shallow");
  std::string want = "want " + Hex(result.Head);
  // At most one of the two is requested, the larger one if offered. With neither, sideBand is
  // false and ReadPack is told to expect the pack without bands.
  if (sideBand64) {
    want += " side-band-64k";
  } else if (sideBand) {
    want += " side-band";
  }
  // The wanted capabilities ride on the want line, and only those that the server listed may be
  // named there.
  for (std::string_view cap : {"ofs-delta", "shallow", "no-progress"}) {
    if (hasWord(caps, cap)) want += " " + std::string(cap);
  }
  if (capability(caps, "agent")) want += " " + std::string(kAgent);
  std::string request;
  AppendPacket(request, want + "\n");
  if (shallow) AppendPacket(request, "deepen 1\n");
  // The flush closes the wants. "done" follows at once because there are no local commits to
  // offer.
  request += kFlushPacket;
  AppendPacket(request, "done\n");
  auto resp = session.Request(request);
  if (!resp) return api::Fail(resp.error());
  PacketReader& r = **resp;
  // This list is sent only in answer to "deepen". Left unread, its first line would be taken for
  // the acknowledgement below.
  if (shallow) {
    // "shallow <id>" and "unshallow <id>" lines up to a flush.
    while (true) {
      auto p = r.NextLine();
      if (!p) return api::Fail(p.error());
      if (p->Type == PacketReader::Kind::Flush) break;
      if (p->Type == PacketReader::Kind::End) {
        return api::Fail("remote closed the connection before sending a pack");
      }
      if (p->Type != PacketReader::Kind::Data ||
          !(p->Payload.starts_with("shallow ") || p->Payload.starts_with("unshallow "))) {
        return api::Fail(ProtocolError("bad shallow list"));
      }
    }
  }
  auto nak = expectLine(r, "the acknowledgement");
  if (!nak) return api::Fail(nak.error());
  if (*nak != "NAK" && !nak->starts_with("ACK ")) {
    // The peer's line is cut to 64 bytes before PeerText escapes it, which keeps the message short
    // whatever was sent.
    return api::Fail(ProtocolError("expected NAK, got \"" + PeerText(nak->substr(0, 64)) + "\""));
  }
  if (auto ok = session.ReadPack(r, sideBand, result.Pack, opt.MaxDownload); !ok) {
    return api::Fail(ok.error());
  }
  return result;
}

// Declared ahead because fetchOver calls it, while the bodies have to come after Remote::State,
// which fetchWith creates.
api::Expected<FetchResult> fetchV2(std::unique_ptr<Session>& session, PacketReader& adv,
                                   const Endpoint& endpoint, const FetchOptions& opt,
                                   bool& filterFailed);
api::Expected<FetchResult> fetchWith(std::unique_ptr<Session>& session, const Capabilities& caps,
                                     const Endpoint& endpoint, const FetchOptions& opt,
                                     bool& filterFailed);

// The first packet decides the protocol. The session is passed as a reference to its owner because
// a filtered version 2 fetch moves it into the result; after such a success the caller's pointer
// is null.
api::Expected<FetchResult> fetchOver(std::unique_ptr<Session>& session, const Endpoint& endpoint,
                                     const FetchOptions& opt, bool& filterFailed) {
  auto adv = session->Advertisement();
  if (!adv) return api::Fail(adv.error());
  auto first = (*adv)->NextLine();
  if (!first) return api::Fail(first.error());
  if (first->Type == PacketReader::Kind::End) {
    return api::Fail("remote closed the connection without a reference list");
  }
  if (first->Type == PacketReader::Kind::Flush) return api::Fail(emptyRemote());
  if (first->Type != PacketReader::Kind::Data) return api::Fail(ProtocolError("bad first packet"));
  if (first->Payload == "version 2") return fetchV2(session, **adv, endpoint, opt, filterFailed);
  // Copied before another NextLine can invalidate the payload. Version 1 is the version 0 exchange
  // with one extra line in front, so that line is skipped and the next takes its place.
  std::string line(first->Payload);
  if (line == "version 1") {
    auto next = (*adv)->NextLine();
    if (!next) return api::Fail(next.error());
    if (next->Type == PacketReader::Kind::Flush) return api::Fail(emptyRemote());
    if (next->Type != PacketReader::Kind::Data) {
      return api::Fail(ProtocolError("bad ref advertisement"));
    }
    line.assign(next->Payload);
  }
  return fetchV0(*session, **adv, std::move(line), opt);
}

}  // namespace

// Fetch and Hangup hold Mu while they work, so fetches through one Remote run one after another.
// Kept is used first while it is set; without it, HTTP goes through Web and the other transports
// open a connection for each fetch.
struct Remote::State {
  std::mutex Mu;
  Endpoint Where;
  FetchOptions Options;
  std::string Preamble;           // the agent and object format, sent with every command
  bool Shallow = false;           // the server deepens
  std::size_t Downloaded = 0;     // by every fetch so far
  std::unique_ptr<Session> Kept;  // the connection of FetchHead, until Hangup
  // Over HTTP after Hangup: the session of the later fetches, whose connection the server may
  // keep open from one to the next.
  std::unique_ptr<HTTPSession> Web;
};

namespace {

api::Expected<FetchResult> fetchV2(std::unique_ptr<Session>& session, PacketReader& adv,
                                   const Endpoint& endpoint, const FetchOptions& opt,
                                   bool& filterFailed) {
  auto caps = readCapabilities(adv);
  if (!caps) return api::Fail(caps.error());
  return fetchWith(session, *caps, endpoint, opt, filterFailed);
}

// The reference list and the pack of HEAD from a server that does what `caps` says.
api::Expected<FetchResult> fetchWith(std::unique_ptr<Session>& session, const Capabilities& caps,
                                     const Endpoint& endpoint, const FetchOptions& opt,
                                     bool& filterFailed) {
  const std::string preamble = preambleOf(caps);

  std::string lsRefs;
  AppendPacket(lsRefs, "command=ls-refs\n");
  lsRefs += preamble;
  lsRefs += kDelimPacket;
  AppendPacket(lsRefs, "symrefs\n");
  AppendPacket(lsRefs, "ref-prefix HEAD\n");
  lsRefs += kFlushPacket;
  auto refs = session->Request(lsRefs);
  if (!refs) return api::Fail(refs.error());
  FetchResult result;
  result.Version = 2;
  bool found = false;
  while (true) {
    auto p = (*refs)->NextLine();
    if (!p) return api::Fail(p.error());
    if (p->Type == PacketReader::Kind::Flush) break;
    if (p->Type != PacketReader::Kind::Data) return api::Fail(ProtocolError("bad ref list"));
    std::string_view line = p->Payload;
    auto sp = line.find(' ');
    if (sp == std::string_view::npos) return api::Fail(ProtocolError("bad ref line"));
    // In "<id> HEAD symref-target:refs/heads/main", `rest` starts at "HEAD", `name` is the word up
    // to the next space, and the target is found among the attributes after it.
    std::string_view rest = line.substr(sp + 1);
    std::string_view name = rest.substr(0, rest.find(' '));
    // "unborn HEAD" and the like: HEAD names a branch with no commit yet.
    auto id = ParseHex(line.substr(0, sp));
    if (!id && line.substr(0, sp) != "unborn") return api::Fail(ProtocolError("bad ref line"));
    // The server matches "ref-prefix HEAD" as a prefix, so a longer name that begins with HEAD can
    // be listed too and is passed over. An unborn HEAD leaves `found` false and ends as an empty
    // remote.
    if (name != "HEAD" || !id) continue;
    result.Head = *id;
    found = true;
    constexpr std::string_view key = " symref-target:";
    if (auto at = rest.find(key); at != std::string_view::npos) {
      std::string_view t = rest.substr(at + key.size());
      result.HeadTarget = std::string(t.substr(0, t.find(' ')));
    }
  }
  if (!found) return api::Fail(emptyRemote());

  // A server that does not list filtering is asked for the whole pack, and the result then has no
  // Others.
  std::string_view filter = caps.Filter ? std::string_view(opt.Filter) : std::string_view();
  // Over HTTP every request stands alone, so a refused filter is followed by a coarser one on
  // the same session; other transports end the conversation with the refusal.
  const bool stateless = dynamic_cast<HTTPSession*>(session.get()) != nullptr;
  auto pack = fetchPack(*session, preamble, {result.Head}, caps.Shallow, filter, opt.MaxDownload);
  // The loop ends because CoarserFilter arrives at the empty filter, which is the last one tried.
  // A broken bound stops it early, since a coarser filter only makes the pack larger.
  while (!pack && !filter.empty() && stateless && !IsBound(pack.error())) {
    filter = CoarserFilter(filter);
    pack = fetchPack(*session, preamble, {result.Head}, caps.Shallow, filter, opt.MaxDownload);
  }
  if (!pack) {
    // Set only if the failed request carried a filter. FetchHead takes it as leave to try again on
    // a new connection.
    filterFailed = !filter.empty();
    return api::Fail(pack.error());
  }
  result.Pack = std::move(*pack);
  // Only a filtered pack leaves objects out, so only then is the session kept for later fetches.
  if (!filter.empty()) {
    result.Filter = std::string(filter);
    auto state = std::make_unique<Remote::State>();
    state->Where = endpoint;
    state->Options = opt;
    state->Preamble = preamble;
    state->Shallow = caps.Shallow;
    if (auto* http = dynamic_cast<HTTPSession*>(session.get())) {
      // Later requests go where the redirects of the advertisement led.
      state->Where.URL = http->Base();
    }
    // Read before the move in the next step, which leaves `session` null.
    state->Downloaded = session->Downloaded();
    state->Kept = std::move(session);
    result.Others = std::make_unique<Remote>(std::move(state));
  }
  return result;
}

api::Expected<FetchResult> fetchHead(const Endpoint& endpoint, const FetchOptions& options,
                                     bool& filterFailed) try {
  if (endpoint.Kind == Transport::HTTP) {
    // Every request over HTTP stands alone, so the reference list can be asked for at once,
    // sparing the round trip of the capability advertisement: as of a version 2 server that
    // deepens and filters, in the object format that needs no saying. A server that answers
    // otherwise (another version, no such feature, a redirect) is asked again the usual way.
    auto http = std::make_unique<HTTPSession>(endpoint.URL, options);
    // Refers to the object that `direct` owns from here on. The check below tests `direct` first,
    // because without it this reference may no longer be valid.
    const HTTPSession& asked = *http;
    std::unique_ptr<Session> direct = std::move(http);
    Capabilities assumed;
    assumed.Shallow = true;
    assumed.Filter = true;
    // Kept apart from filterFailed, so that a failed guess does not make FetchHead coarsen the
    // filter; the usual way below starts with the filter as given and reports for itself.
    bool refused = false;
    auto result = fetchWith(direct, assumed, endpoint, options, refused);
    if (result) return result;
    // A server that could not be reached, or that broke a bound, would do the same again; a
    // reference list without HEAD is an answer too.
    if (!direct || !asked.Answered() || IsBound(result.error()) ||
        result.error().Is(emptyRemote())) {
      if (direct) return api::Fail(direct->Explain(result.error()));
      return api::Fail(result.error());
    }
  }
  auto session = openSession(endpoint, options);
  if (!session) return api::Fail(session.error());
  auto result = fetchOver(*session, endpoint, options, filterFailed);
  if (!result) {
    // A session handed to the result is not there to explain; failures come before that.
    if (*session) return api::Fail((*session)->Explain(result.error()));
    return api::Fail(result.error());
  }
  return result;
} catch (const std::bad_alloc&) {
  // IsBound knows this phrase, so FetchHead does not repeat a fetch that ran out of memory.
  return api::Fail("out of memory");
}

}  // namespace

// kFilterRoot gives way to kFilterTrees, and anything else, the empty filter included, to no
// filter. The retry loops rely on this chain ending in the empty one.
std::string_view CoarserFilter(std::string_view filter) {
  return filter == kFilterRoot ? kFilterTrees : std::string_view();
}

api::Expected<FetchResult> FetchHead(const Endpoint& endpoint, const FetchOptions& options) {
  FetchOptions opt = options;
  while (true) {
    bool filterFailed = false;
    auto result = fetchHead(endpoint, opt, filterFailed);
    // Over SSH with kFilterRoot, a refusal leads to a second connection with kFilterTrees and then
    // a third with no filter. That last one cannot set filterFailed, so the loop ends with its
    // result, good or bad.
    if (result || !filterFailed || IsBound(result.error())) return result;
    // The server lists filtering but refused this filter: a coarser one on a new connection,
    // at last the whole pack, as from any server.
    opt.Filter = std::string(CoarserFilter(opt.Filter));
  }
}

// Bounds are recognised by their wording, anywhere in the text, so an error still matches after
// Explain has added to it. A message such as "download too large" and its entry here must be
// changed together, or fetches that broke a limit would be repeated.
bool IsBound(const api::Error& error) {
  const std::string& text = error.Text();
  for (std::string_view bound :
       {"time limit ran out", "download too large", "peer stalled", "peer stopped reading",
        "out of memory", "objects inflate beyond the limit"}) {
    if (text.find(bound) != std::string::npos) return true;
  }
  return false;
}

Remote::Remote(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, as deleting it through the unique_ptr requires.
Remote::~Remote() = default;

void Remote::Hangup() {
  std::lock_guard lock(state_->Mu);
  State& st = *state_;
  // An open HTTP connection costs the server nothing while it waits, so it goes on serving.
  if (dynamic_cast<HTTPSession*>(st.Kept.get()) != nullptr) {
    // Ownership moves from Kept to Web, so the reset below finds nothing to close. On a second
    // call Kept is null, the cast gives null and Web stays as it is.
    st.Web.reset(static_cast<HTTPSession*>(st.Kept.release()));
  }
  st.Kept.reset();
}

// Tries the connection left by FetchHead first, then the reusable HTTP session, and for other
// transports opens a new connection. `deadlines` applies to the last two; the kept connection goes
// on with the options it was opened with.
api::Expected<std::string> Remote::Fetch(const std::vector<ObjectID>& wants,
                                         std::string_view filter, bool deepen,
                                         const Deadlines& deadlines) try {
  State& st = *state_;
  std::lock_guard lock(st.Mu);
  // Depth is requested only from a server that listed it, whatever the caller asks.
  const bool shallow = deepen && st.Shallow;
  if (st.Kept) {
    auto pack = fetchPack(*st.Kept, st.Preamble, wants, shallow, filter, st.Options.MaxDownload);
    // Assigned, not added: this session's own total already includes the pack of HEAD.
    st.Downloaded = st.Kept->Downloaded();
    if (!pack) {
      // Where the conversation stands after a failure is unknown: the next fetch starts anew.
      api::Error e = st.Kept->Explain(pack.error());
      st.Kept.reset();
      return api::Fail(std::move(e));
    }
    return pack;
  }
  // This test also keeps the subtraction below from wrapping. With a limit of 100 and 60 already
  // downloaded, the new session may take 40.
  if (st.Downloaded >= st.Options.MaxDownload) return api::Fail("download too large");
  FetchOptions options = st.Options;
  options.Timeouts = deadlines;
  options.MaxDownload = st.Options.MaxDownload - st.Downloaded;
  if (st.Where.Kind == Transport::HTTP) {
    // Stateless: a command needs no advertisement before it.
    if (st.Web) {
      st.Web->Rebound(options.Timeouts, options.MaxDownload);
    } else {
      st.Web = std::make_unique<HTTPSession>(st.Where.URL, options);
    }
    // The session's count can include earlier requests, so only the growth is added: 60 before and
    // 75 after adds 15. It is taken after Rebound and so covers this request alone.
    const std::size_t before = st.Web->Downloaded();
    auto pack = fetchPack(*st.Web, st.Preamble, wants, shallow, filter, options.MaxDownload);
    st.Downloaded += st.Web->Downloaded() - before;
    if (!pack) {
      api::Error e = st.Web->Explain(pack.error());
      st.Web.reset();  // the next fetch starts anew, as above
      return api::Fail(std::move(e));
    }
    return pack;
  }
  auto opened = openSession(st.Where, options);
  if (!opened) return api::Fail(opened.error());
  std::unique_ptr<Session> session = std::move(*opened);
  auto adv = session->Advertisement();
  if (!adv) return api::Fail(session->Explain(adv.error()));
  auto first = (*adv)->NextLine();
  if (!first) return api::Fail(session->Explain(first.error()));
  if (first->Type != PacketReader::Kind::Data || first->Payload != "version 2") {
    return api::Fail(ProtocolError("the server no longer speaks protocol version 2"));
  }
  // The advertisement has to be read up to its flush before the answer to a command can follow on
  // the stream. Its object format is checked again, but the command uses the preamble and depth
  // support saved from the first connection.
  if (auto caps = readCapabilities(**adv); !caps) {
    return api::Fail(session->Explain(caps.error()));
  }
  auto pack = fetchPack(*session, st.Preamble, wants, shallow, filter, options.MaxDownload);
  // A new session starts from zero, so its whole count is added, and before the test for failure,
  // so that a failed fetch uses up the allowance too.
  st.Downloaded += session->Downloaded();
  if (!pack) return api::Fail(session->Explain(pack.error()));
  return pack;
} catch (const std::bad_alloc&) {
  return api::Fail("out of memory");
}

}  // namespace licensedb::internal::git
