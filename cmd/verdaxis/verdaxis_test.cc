// Runs the built verdaxis binary and checks its standard output, standard error and exit status.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/sha1.h>

#include "licensedb/filer/testing/license_texts.h"
#include "licensedb/internal/git/testing/testserver.h"

namespace {

namespace gt = licensedb::internal::git::testing;

const std::string kUsage =
    "Usage:  verdaxis path ...\n"
    "        verdaxis diff file license-id\n"
    "      --all                      Report every license whose text resembles a file's, not only "
    "the licenses the files hold\n"
    "      --args-from file           Read more project arguments from a file, one a line (- for "
    "standard input)\n"
    "      --clone-timeout duration   Time limit for cloning one Git repository (default 10m0s)\n"
    "      --confidence 0-100         Leave out matches below this percentage (default 0)\n"
    "      --copyrights               Show the copyright statements of each license's files\n"
    "      --created time             Creation time of an SBOM, YYYY-MM-DDThh:mm:ssZ (default "
    "SOURCE_DATE_EPOCH, else now)\n"
    "      --diff                     Show where each file departs from its licenses' texts\n"
    "      --fail-on outcomes         Exit with status 3 when a project has no license (none) or "
    "ended in an error (error)\n"
    "      --files                    List every file that showed each license, not only the best "
    "one\n"
    "  -f, --format string            Output format: json, jsonl, text, spdx, spdx-json, cyclonedx "
    "(default \"text\")\n"
    "      --version                  Print the version, the SPDX License List release and the "
    "license and exception counts, then exit\n";

struct Outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
};

enum class Stdout { kRead, kClosed, kNonBlockingSlowReader };

// Where the binary's standard input and standard error go besides the defaults.
struct Streams {
  std::string input;            // written to its standard input, which then ends
  bool terminalStderr = false;  // standard error is a pseudo-terminal
};

// Runs the binary with `args` in directory `cwd`. kClosed closes the reading end of its standard
// output before it writes anything; kNonBlockingSlowReader gives it a non-blocking standard output
// that is only read after a pause, so that a large report fills the pipe.
Outcome RunVerdaxis(const std::vector<std::string>& args, const std::string& cwd,
                    Stdout mode = Stdout::kRead, const Streams& streams = {}) {
  bool close_stdout = mode == Stdout::kClosed;
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) ADD_FAILURE() << "pipe failed";
  if (streams.terminalStderr) {
    // The terminal's side is read like a pipe; its other side is the child's standard error.
    if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
  } else if (pipe(err) != 0) {
    ADD_FAILURE() << "pipe failed";
  }
  if (mode == Stdout::kNonBlockingSlowReader) fcntl(out[1], F_SETFL, O_NONBLOCK);
  std::vector<char*> argv;
  std::string binary = VERDAXIS_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // the binary must protect itself, not inherit protection
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  close(in[0]);
  // Small inputs only: they fit the pipe, so writing them before reading cannot block.
  if (!streams.input.empty() && write(in[1], streams.input.data(), streams.input.size()) !=
                                    static_cast<ssize_t>(streams.input.size())) {
    ADD_FAILURE() << "write to standard input failed";
  }
  close(in[1]);
  if (close_stdout) close(out[0]);
  if (mode == Stdout::kNonBlockingSlowReader) usleep(300 * 1000);

  Outcome run;
  pollfd fds[2] = {{close_stdout ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_fds = close_stdout ? 1 : 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A temporary project tree: an empty root holding the empty directories "-", "-f" and "a&b",
// each a project without any license file.
class VerdaxisTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "verdaxis_cli_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    for (const char* sub : {"-", "-f", "a&b"}) std::filesystem::create_directory(dir_ / sub);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Outcome Verdaxis(const std::vector<std::string>& args, Stdout mode = Stdout::kRead,
                   const Streams& streams = {}) {
    return RunVerdaxis(args, dir_.string(), mode, streams);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  std::filesystem::path dir_;
};

const std::string kNoLicense = "no license file was found";
const std::string kTextDot = ".\n\t" + kNoLicense + "\n";
std::string JSONOf(const std::string& project) {
  return "[\n\t{\n\t\t\"project\": \"" + project + "\",\n\t\t\"error\": \"" + kNoLicense +
         "\"\n\t}\n]\n";
}

struct Case {
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

TEST_F(VerdaxisTest, OptionFormsReportsAndErrors) {
  const std::string json_dot = JSONOf(".");
  auto option_error = [](const std::string& message) {
    return Case{{}, message + "\n", message + "\n" + kUsage, 2};
  };
  auto with_args = [](Case c, std::vector<std::string> args) {
    c.args = std::move(args);
    return c;
  };
  const Case help = {{}, "help requested\n", kUsage, 2};
  const Case usage_only = {{}, "", kUsage, 1};

  const Case cases[] = {
      {{"."}, kTextDot, "", 0},
      {{"--format", "json", "."}, json_dot, "", 0},
      {{"--format=json", "."}, json_dot, "", 0},
      {{"-f", "json", "."}, json_dot, "", 0},
      {{"-fjson", "."}, json_dot, "", 0},
      {{"-f=json", "."}, json_dot, "", 0},
      {{".", "-f", "json"}, json_dot, "", 0},
      {{"--format", "text", "."}, kTextDot, "", 0},
      {{"-f", "json", "-f", "text", "."}, kTextDot, "", 0},
      {{"--", "-f"}, "-f\n\t" + kNoLicense + "\n", "", 0},
      {{"-", ".", "-f", "text", "a&b"},
       "-\n\t" + kNoLicense + "\n" + kTextDot + "a&b\n\t" + kNoLicense + "\n",
       "",
       0},
      {{"-f", "json", "a&b"}, JSONOf("a\\u0026b"), "", 0},
      with_args(usage_only, {}),
      with_args(usage_only, {"-f", "json"}),
      with_args(usage_only, {"-f", "JSON", "."}),
      with_args(usage_only, {"--format=", "."}),
      with_args(usage_only, {"-fh", "."}),
      with_args(option_error("unknown shorthand flag: 'x' in -x"), {"-x", "."}),
      with_args(option_error("unknown shorthand flag: 'x' in -xh"), {"-xh"}),
      with_args(option_error("unknown flag: --bogus"), {".", "--bogus=1"}),
      with_args(option_error("flag needs an argument: --format"), {".", "--format"}),
      with_args(option_error("flag needs an argument: 'f' in -f"), {".", "-f"}),
      with_args(option_error("bad flag syntax: ---f"), {"---f", "."}),
      with_args(option_error("bad flag syntax: --=json"), {"--=json", "."}),
      with_args(help, {"--help"}),
      with_args(help, {".", "--help=false"}),
      with_args(help, {"-h"}),
      with_args(help, {"-hx", "."}),
      with_args(option_error("flag takes no value: --version=1"), {"--version=1"}),
      // An option error anywhere on the line wins over --version.
      with_args(option_error("unknown shorthand flag: 'x' in -x"), {"--version", "-x"}),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome run = Verdaxis(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

using licensedb::filer::testing::MITText;

// By default a file gives the licenses it holds; --all every license that resembles it, and
// --confidence leaves out what is below its percentage.
TEST_F(VerdaxisTest, AllAndConfidence) {
  std::filesystem::create_directory(dir_ / "mit");
  Write("mit/LICENSE", MITText());
  const std::string mit = "mit\n\t100%\tMIT\n";
  Outcome precise = Verdaxis({"mit"});
  EXPECT_EQ(precise.out, mit);
  Outcome all = Verdaxis({"--all", "mit"});
  EXPECT_EQ(all.status, 0);
  ASSERT_TRUE(all.out.starts_with(mit)) << all.out;
  // JSON is MIT with a sentence more: the file lacks it.
  EXPECT_NE(all.out.find("%\tJSON (modified)\n"), std::string::npos) << all.out;
  Outcome above = Verdaxis({"mit", "--all", "--confidence", "99.5"});
  EXPECT_EQ(above.out, mit);
  EXPECT_EQ(Verdaxis({"--confidence=100", "mit"}).out, mit);
  EXPECT_EQ(Verdaxis({"--confidence", "0", "--all", "mit"}).out, all.out);
  auto bad = [](const std::string& value) {
    return "invalid argument \"" + value +
           "\" for \"--confidence\" flag: a percentage from 0 to 100\n";
  };
  const Case cases[] = {
      {{"--confidence", "101", "mit"}, bad("101"), bad("101") + kUsage, 2},
      {{"--confidence=-1", "mit"}, bad("-1"), bad("-1") + kUsage, 2},
      {{"--confidence", "x", "mit"}, bad("x"), bad("x") + kUsage, 2},
      {{"--confidence=", "mit"}, bad(""), bad("") + kUsage, 2},
      {{"--all=yes", "mit"},
       "flag takes no value: --all=yes\n",
       "flag takes no value: --all=yes\n" + kUsage,
       2},
      {{"mit", "--confidence"},
       "flag needs an argument: --confidence\n",
       "flag needs an argument: --confidence\n" + kUsage,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome run = Verdaxis(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

// --diff in both reports, and the comparison of one file with one license, on an MIT text with a
// sentence added and a word of its disclaimer changed.
TEST_F(VerdaxisTest, DifferencesAndComparison) {
  std::string text = MITText();
  text.replace(text.find("portions of the Software."), 25,
               "portions of the Software. The Software may not be used to train models.");
  text.replace(text.find("OF ANY KIND"), 11, "OF SOME KIND");
  std::filesystem::create_directory(dir_ / "ml");
  Write("ml/LICENSE", text);
  const std::string lines =
      "\t\tLICENSE:7: portions of the software {+the software may not be used to train "
      "models+} the software is provided\n"
      "\t\tLICENSE:9: is\", without warranty of [-any-]{+some+} kind, express or implied,\n";
  EXPECT_EQ(Verdaxis({"ml"}).out, "ml\n\t94%\tMIT (modified)\n");
  EXPECT_EQ(Verdaxis({"--diff", "ml"}).out, "ml\n\t94%\tMIT (modified)\n" + lines);
  // NO_COLOR matters only on a terminal; standard output is a pipe here.
  const std::string json =
      "[\n\t{\n\t\t\"project\": \"ml\",\n\t\t\"matches\": [\n\t\t\t{\n"
      "\t\t\t\t\"license\": \"MIT\",\n\t\t\t\t\"confidence\": 0.9366197,\n"
      "\t\t\t\t\"file\": \"LICENSE\",\n\t\t\t\t\"evidence\": \"text\",\n"
      "\t\t\t\t\"modified\": true,\n"
      "\t\t\t\t\"differences\": [\n"
      "\t\t\t\t\t{\n\t\t\t\t\t\t\"kind\": \"added\",\n"
      "\t\t\t\t\t\t\"fileWords\": \"the software may not be used to train models\",\n"
      "\t\t\t\t\t\t\"licenseWords\": \"\",\n\t\t\t\t\t\t\"firstLine\": 7,\n"
      "\t\t\t\t\t\t\"lastLine\": 7,\n"
      "\t\t\t\t\t\t\"before\": \"portions of the software\",\n"
      "\t\t\t\t\t\t\"after\": \"the software is provided\"\n\t\t\t\t\t},\n"
      "\t\t\t\t\t{\n\t\t\t\t\t\t\"kind\": \"changed\",\n"
      "\t\t\t\t\t\t\"fileWords\": \"some\",\n\t\t\t\t\t\t\"licenseWords\": \"any\",\n"
      "\t\t\t\t\t\t\"firstLine\": 9,\n\t\t\t\t\t\t\"lastLine\": 9,\n"
      "\t\t\t\t\t\t\"before\": \"is\\\", without warranty of\",\n"
      "\t\t\t\t\t\t\"after\": \"kind, express or implied,\"\n\t\t\t\t\t}\n"
      "\t\t\t\t],\n"
      "\t\t\t\t\"copyrights\": [\n\t\t\t\t\t{\n"
      "\t\t\t\t\t\t\"statement\": \"Copyright (c) 2024 Example Authors\",\n"
      "\t\t\t\t\t\t\"years\": \"2024\",\n\t\t\t\t\t\t\"holder\": \"Example Authors\",\n"
      "\t\t\t\t\t\t\"file\": \"LICENSE\",\n\t\t\t\t\t\t\"line\": 3\n\t\t\t\t\t}\n"
      "\t\t\t\t]\n\t\t\t}\n\t\t]\n\t}\n]\n";
  EXPECT_EQ(Verdaxis({"-f", "json", "--diff", "ml"}).out, json);
  // The same file set against MIT directly, and against a license it is not.
  Outcome compared = Verdaxis({"diff", "ml/LICENSE", "MIT"});
  EXPECT_EQ(compared.status, 0);
  EXPECT_EQ(compared.out, "ml/LICENSE\n\t94%\tMIT (modified)\n" +
                              std::regex_replace(lines, std::regex("LICENSE:"), "ml/LICENSE:"));
  Outcome unknown = Verdaxis({"diff", "ml/LICENSE", "NOPE-1.0"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "unknown license or exception: \"NOPE-1.0\"\n");
  Outcome missing = Verdaxis({"diff", "ml/NOTICE", "MIT"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("ml/NOTICE"), std::string::npos) << missing.err;
}

// --fail-on turns the outcomes it names into status 3, whatever the report format; without it
// every outcome leaves status 0.
TEST_F(VerdaxisTest, FailOnOutcomes) {
  std::filesystem::create_directory(dir_ / "mit");
  Write("mit/LICENSE", MITText());
  std::filesystem::create_directory(dir_ / "near");
  std::string near = MITText();
  near.replace(near.find("free of charge"), 14, "for a small fee");  // 98%
  Write("near/LICENSE", near);
  const std::vector<std::string> licensed = {"mit"}, none = {"-"}, error = {"missing/dir"},
                                 mixed = {"mit", "-", "missing/dir"};
  const struct {
    std::vector<std::string> projects, options;
    int status;
  } cases[] = {
      {licensed, {}, 0},
      {none, {}, 0},
      {error, {}, 0},
      {mixed, {}, 0},
      {licensed, {"--fail-on", "none,error"}, 0},
      {none, {"--fail-on", "none"}, 3},
      {none, {"--fail-on", "error"}, 0},
      {error, {"--fail-on", "none"}, 0},
      {error, {"--fail-on=error"}, 3},
      {mixed, {"--fail-on", "none"}, 3},
      {mixed, {"--fail-on", "error"}, 3},
      {{"mit", "-"}, {"--fail-on", "error"}, 0},
      {{"mit", "missing/dir"}, {"--fail-on", "none"}, 0},
      {{"mit", "missing/dir"}, {"--fail-on", "none", "--fail-on", "error"}, 3},
      {{"mit", "-"}, {"--fail-on", "error,none"}, 3},
      // Matches that --confidence leaves out leave no license.
      {{"near"}, {"--fail-on", "none"}, 0},
      {{"near"}, {"--fail-on", "none", "--confidence", "100"}, 3},
  };
  for (const char* format : {"text", "jsonl", "cyclonedx"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"-f", format, "--created", "2027-01-03T00:00:00Z"});
      args.insert(args.end(), c.projects.begin(), c.projects.end());
      SCOPED_TRACE(testing::PrintToString(args));
      Outcome run = Verdaxis(args);
      EXPECT_EQ(run.status, c.status) << run.err;
      EXPECT_FALSE(run.out.empty());  // the report is written either way
    }
  }
  const std::string bad =
      "invalid argument \"none,\" for \"--fail-on\" flag: unknown outcome "
      "\"\": want none, error or both, separated by a comma\n";
  Outcome run = Verdaxis({"--fail-on", "none,", "mit"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, bad);
  EXPECT_EQ(Verdaxis({"--fail-on", "licensed", "mit"}).status, 2);
}

// --files lists every file of each license in the text and JSON reports; without it the reports
// are as before.
TEST_F(VerdaxisTest, EveryFileOfALicense) {
  std::filesystem::create_directories(dir_ / "p/LICENSES");
  Write("p/LICENSE", MITText());
  Write("p/COPYING", MITText());
  Write("p/LICENSES/MIT.txt", MITText());
  EXPECT_EQ(Verdaxis({"p"}).out, "p\n\t100%\tMIT\n");
  EXPECT_EQ(Verdaxis({"--files", "p"}).out,
            "p\n\t100%\tMIT\n\t\t100%\tCOPYING\n\t\t100%\tLICENSE\n\t\t100%\tLICENSES/MIT.txt\n");
  // Of files that tie, the one read first (the root's listing before the directory's) is the best,
  // then by path.
  // Each file's copyright statement, in the order of the files, in JSON and under --copyrights.
  const std::string statement =
      R"("statement":"Copyright (c) 2024 Example Authors","years":"2024",)"
      R"("holder":"Example Authors",)";
  const std::string entry =
      R"({"license":"MIT","confidence":1,"file":"COPYING","evidence":"text","modified":false,)"
      R"("copyrights":[{)" +
      statement + R"("file":"COPYING","line":3},{)" + statement +
      R"("file":"LICENSE","line":3},{)" + statement + R"("file":"LICENSES/MIT.txt","line":3}])";
  EXPECT_EQ(Verdaxis({"--copyrights", "p"}).out,
            "p\n\t100%\tMIT\n"
            "\t\tCopyright (c) 2024 Example Authors\tCOPYING:3\n"
            "\t\tCopyright (c) 2024 Example Authors\tLICENSE:3\n"
            "\t\tCopyright (c) 2024 Example Authors\tLICENSES/MIT.txt:3\n");
  EXPECT_EQ(Verdaxis({"-f", "jsonl", "p"}).out, R"({"project":"p","matches":[)" + entry + "}]}\n");
  EXPECT_EQ(Verdaxis({"-f", "jsonl", "--files", "p"}).out,
            R"({"project":"p","matches":[)" + entry +
                R"(,"files":[{"file":"COPYING","confidence":1},{"file":"LICENSE","confidence":1},)"
                R"({"file":"LICENSES/MIT.txt","confidence":1}]}]})"
                "\n");
  Outcome json = Verdaxis({"-f", "json", "--files", "p"});
  EXPECT_NE(
      json.out.find("\t\t\t\t\"files\": [\n\t\t\t\t\t{\n\t\t\t\t\t\t\"file\": \"COPYING\",\n"),
      std::string::npos)
      << json.out;
  EXPECT_EQ(Verdaxis({"--files=1", "p"}).status, 2);
}

std::string SHA1Of(const std::string& data) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  std::string hex;
  for (std::uint8_t b : digest) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 0xF];
  }
  return hex;
}

// An SBOM is the same on every run with the same creation time, from --created or
// SOURCE_DATE_EPOCH, and its files carry the SHA-1 of their bytes.
TEST_F(VerdaxisTest, ReproducibleSBOMs) {
  std::filesystem::create_directory(dir_ / "mit");
  Write("mit/LICENSE", MITText());
  const std::string when = "2027-01-03T00:00:00Z";
  for (const char* format : {"spdx", "spdx-json", "cyclonedx"}) {
    SCOPED_TRACE(format);
    Outcome first = Verdaxis({"-f", format, "--created", when, "mit", "-"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find(when), std::string::npos);
    EXPECT_EQ(Verdaxis({"-f", format, "--created", when, "mit", "-"}).out, first.out);
    // Another time, or other arguments, make another document.
    const Outcome later = Verdaxis({"-f", format, "--created", "2027-01-03T00:00:01Z", "mit", "-"});
    EXPECT_NE(later.out, first.out);
    EXPECT_NE(Verdaxis({"-f", format, "--created", when, "-", "mit"}).out, first.out);
    // 1798934400 is 2027-01-03T00:00:00Z; --created wins over it.
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1798934400", 1), 0);
    const Outcome epoch = Verdaxis({"-f", format, "mit", "-"});
    const Outcome both = Verdaxis({"-f", format, "--created", "2027-01-03T00:00:01Z", "mit", "-"});
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "soon", 1), 0);
    const Outcome invalid = Verdaxis({"-f", format, "mit"});
    const Outcome ignored = Verdaxis({"-f", "json", "mit"});
    ASSERT_EQ(unsetenv("SOURCE_DATE_EPOCH"), 0);
    EXPECT_EQ(epoch.out, first.out);
    EXPECT_EQ(both.out, later.out);
    EXPECT_EQ(invalid.status, 2);
    EXPECT_EQ(invalid.out, "");
    EXPECT_EQ(invalid.err,
              "invalid SOURCE_DATE_EPOCH \"soon\": want the seconds since 1970-01-01T00:00:00Z\n");
    EXPECT_EQ(ignored.status, 0);
  }
  const Outcome spdx = Verdaxis({"-f", "spdx", "--created", when, "mit"});
  EXPECT_NE(
      spdx.out.find("FileName: ./LICENSE\nSPDXID: SPDXRef-File-1-LICENSE\nFileChecksum: SHA1: " +
                    SHA1Of(MITText()) + "\n"),
      std::string::npos)
      << spdx.out;
  const std::string bad =
      "invalid argument \"2027-01-03\" for \"--created\" flag: invalid time \"2027-01-03\": want "
      "YYYY-MM-DDThh:mm:ssZ (UTC)\n";
  const Outcome run = Verdaxis({"--created", "2027-01-03", "-f", "spdx", "mit"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, bad);
}

// Numbers of any length on the command line give a run or an option error (status 2), never an
// abort.
TEST_F(VerdaxisTest, NumbersOfAnyLength) {
  const std::string zeros(400, '0');
  auto invalid = [](const std::string& flag, const std::string& value, const std::string& why) {
    const std::string message =
        "invalid argument \"" + value + "\" for \"--" + flag + "\" flag: " + why;
    return Case{{"--" + flag + "=" + value, "."}, message + "\n", message + "\n" + kUsage, 2};
  };
  auto runs = [](const std::string& flag, const std::string& value) {
    return Case{{"--" + flag, value, "."}, kTextDot, "", 0};
  };
  const std::string percent = "a percentage from 0 to 100";
  const Case cases[] = {
      invalid("clone-timeout", "1" + zeros + "s", "time: invalid duration \"1" + zeros + "s\""),
      invalid("clone-timeout", "0." + zeros + "s", "must be positive"),
      invalid("clone-timeout", "18446744073709551617ns",
              "time: invalid duration \"18446744073709551617ns\""),
      runs("clone-timeout", "0." + zeros + "1s"),
      runs("clone-timeout", zeros + "1h" + zeros + "1." + zeros + "1ms"),
      invalid("confidence", "1" + zeros, percent),
      invalid("confidence", "100." + zeros + "1", percent),
      runs("confidence", "0." + zeros + "1"),
      runs("confidence", zeros + "99." + zeros),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0].substr(0, 40));
    Outcome run = Verdaxis(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

// --version names both releases and the database's licenses and exceptions, alone or with
// arguments (which it does not analyse), and exits 0.
TEST_F(VerdaxisTest, Version) {
  const std::regex want("verdaxis " + std::string(VERDAXIS_VERSION) + "\nSPDX License List " +
                        std::string(VERDAXIS_LICENSE_LIST_RELEASE) +
                        " \\(([0-9]+) licenses and ([0-9]+) exceptions\\)\n");
  for (const auto& args : {std::vector<std::string>{"--version"},
                           std::vector<std::string>{"-f", "json", "does-not-exist", "--version"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome run = Verdaxis(args);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, want)) << run.out;
    EXPECT_EQ(std::stoi(m[1]), 727);  // the SPDX list's licenses, deprecated ones included
    EXPECT_GE(std::stoi(m[2]), 10);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// Arguments from files and standard input come after those of the command line, in their order.
TEST_F(VerdaxisTest, ArgumentsFromFiles) {
  Write("list", ".\n\n-\r\na&b");
  Write("empty", "");
  auto text = [](std::vector<std::string> projects) {
    std::string out;
    for (const auto& p : projects) out += p + "\n\t" + kNoLicense + "\n";
    return out;
  };
  auto option_error = [](const std::string& message) {
    return Case{{}, message + "\n", message + "\n" + kUsage, 2};
  };
  struct FileCase {
    Case c;
    std::string input;
  };
  const std::string missing = "invalid argument \"missing\" for \"--args-from\" flag: ";
  FileCase cases[] = {
      {{{"--args-from", "list", "--", "-f"}, text({"-f", ".", "-", "a&b"}), "", 0}, ""},
      {{{"--args-from", "-", "."}, text({".", "-f", "a&b"}), "", 0}, "-f\na&b\n"},
      {{{"--args-from=list", "--args-from", "-"}, text({".", "-", "a&b", "-f"}), "", 0}, "-f"},
      {{{"-f", "json", "--args-from", "-"}, JSONOf("."), "", 0}, "\n.\n\n"},
      {{{"--args-from", "empty"}, "", "", 0}, ""},
      {{{"-f", "json", "--args-from", "empty"}, "[]\n", "", 0}, ""},
      {option_error(missing + "open missing: no such file or directory"), ""},
      {option_error("invalid argument \"-f\" for \"--args-from\" flag: read -f: is a directory"),
       ""},
  };
  cases[6].c.args = {"--args-from", "list", "--args-from", "missing", "."};
  cases[7].c.args = {"--args-from", "-f"};
  for (const auto& [c, input] : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome run = Verdaxis(c.args, Stdout::kRead, Streams{input});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

// A declared license that the text does not show: in every report with its evidence, and said on
// standard error with the project's name.
// A declared choice of licenses stays a choice in the SBOMs: OR, not the AND that joins the
// licenses a project is under.
TEST_F(VerdaxisTest, DeclaredExpressionInSBOMs) {
  std::filesystem::create_directory(dir_ / "dual");
  Write("dual/package.json", R"({"name": "dual", "license": "MIT OR Apache-2.0"})");
  Outcome spdx = Verdaxis({"-f", "spdx", "--created", "2027-01-03T00:00:00Z", "dual"});
  EXPECT_EQ(spdx.status, 0);
  EXPECT_NE(spdx.out.find("PackageLicenseDeclared: (MIT OR Apache-2.0)\n"), std::string::npos)
      << spdx.out;
  EXPECT_NE(spdx.out.find("PackageLicenseConcluded: (MIT OR Apache-2.0)\n"), std::string::npos)
      << spdx.out;
  Outcome bom = Verdaxis({"-f", "cyclonedx", "--created", "2027-01-03T00:00:00Z", "dual"});
  EXPECT_NE(bom.out.find(R"x("expression": "(MIT OR Apache-2.0)")x"), std::string::npos) << bom.out;
  EXPECT_EQ(bom.out.find("AND"), std::string::npos) << bom.out;
}

// The SBOMs state the copyright statements of the evidence files as their copyright texts, and
// NOASSERTION where there are none.
TEST_F(VerdaxisTest, CopyrightTextsInSBOMs) {
  std::filesystem::create_directory(dir_ / "held");
  Write("held/LICENSE", MITText());
  const std::string created = "2027-01-03T00:00:00Z";
  Outcome spdx = Verdaxis({"-f", "spdx", "--created", created, "held"});
  const std::string text = "<text>Copyright (c) 2024 Example Authors</text>\n";
  EXPECT_NE(spdx.out.find("PackageCopyrightText: " + text), std::string::npos) << spdx.out;
  EXPECT_NE(spdx.out.find("FileCopyrightText: " + text), std::string::npos) << spdx.out;
  Outcome json = Verdaxis({"-f", "spdx-json", "--created", created, "held"});
  EXPECT_NE(json.out.find(R"("copyrightText": "Copyright (c) 2024 Example Authors")"),
            std::string::npos)
      << json.out;
  Outcome bom = Verdaxis({"-f", "cyclonedx", "--created", created, "held"});
  EXPECT_NE(bom.out.find(R"("copyright": "Copyright (c) 2024 Example Authors")"), std::string::npos)
      << bom.out;
  std::filesystem::create_directory(dir_ / "bare");
  Write("bare/package.json", R"({"name": "bare", "license": "MIT"})");
  EXPECT_NE(Verdaxis({"-f", "spdx", "--created", created, "bare"})
                .out.find("PackageCopyrightText: NOASSERTION\n"),
            std::string::npos);
  EXPECT_EQ(Verdaxis({"-f", "cyclonedx", "--created", created, "bare"}).out.find("\"copyright\""),
            std::string::npos);
}

TEST_F(VerdaxisTest, DeclaredLicensesInEveryReport) {
  std::filesystem::create_directory(dir_ / "p");
  Write("p/LICENSE", MITText());
  Write("p/package.json", R"({"name": "p", "license": "Apache-2.0"})");
  const std::string warning =
      " warning: p: package.json: declares Apache-2.0, but the license texts show MIT\n";
  Outcome text = Verdaxis({"p"});
  EXPECT_EQ(text.out, "p\n\t100%\tMIT\n\t100%\tApache-2.0\t(declared: package.json)\n");
  EXPECT_TRUE(text.err.ends_with(warning)) << text.err;
  Outcome json = Verdaxis({"-f", "json", "p"});
  EXPECT_EQ(json.out,
            "[\n\t{\n\t\t\"project\": \"p\",\n\t\t\"matches\": [\n"
            "\t\t\t{\n\t\t\t\t\"license\": \"MIT\",\n\t\t\t\t\"confidence\": 1,\n"
            "\t\t\t\t\"file\": \"LICENSE\",\n\t\t\t\t\"evidence\": \"text\",\n"
            "\t\t\t\t\"modified\": false,\n\t\t\t\t\"copyrights\": [\n\t\t\t\t\t{\n"
            "\t\t\t\t\t\t\"statement\": \"Copyright (c) 2024 Example Authors\",\n"
            "\t\t\t\t\t\t\"years\": \"2024\",\n\t\t\t\t\t\t\"holder\": \"Example Authors\",\n"
            "\t\t\t\t\t\t\"file\": \"LICENSE\",\n\t\t\t\t\t\t\"line\": 3\n\t\t\t\t\t}\n"
            "\t\t\t\t]\n\t\t\t},\n"
            "\t\t\t{\n\t\t\t\t\"license\": \"Apache-2.0\",\n\t\t\t\t\"confidence\": 1,\n"
            "\t\t\t\t\"file\": \"package.json\",\n\t\t\t\t\"evidence\": \"declared\",\n"
            "\t\t\t\t\"modified\": false,\n\t\t\t\t\"copyrights\": []\n"
            "\t\t\t}\n\t\t]\n\t}\n]\n");
  EXPECT_TRUE(json.err.ends_with(warning)) << json.err;
  Outcome line = Verdaxis({"-f", "jsonl", "p"});
  EXPECT_EQ(line.out,
            R"({"project":"p","matches":[{"license":"MIT","confidence":1,"file":"LICENSE",)"
            R"("evidence":"text","modified":false,"copyrights":[{"statement":)"
            R"("Copyright (c) 2024 Example Authors","years":"2024","holder":"Example Authors",)"
            R"("file":"LICENSE","line":3}]},{"license":"Apache-2.0","confidence":1,)"
            R"("file":"package.json","evidence":"declared","modified":false,"copyrights":[]}]})"
            "\n");
}

// JSON Lines: one object a line per project, in completion order, with the JSON report's members.
TEST_F(VerdaxisTest, JSONLinesReport) {
  Write("list", "a&b\n.\n");
  Outcome run = Verdaxis({"-f", "jsonl", "-", "--args-from", "list", "--", "-f"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = run.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(run.out.substr(at, nl - at));
  }
  std::sort(lines.begin(), lines.end());
  auto line = [](const std::string& project) {
    return "{\"project\":\"" + project + "\",\"error\":\"" + kNoLicense + "\"}";
  };
  EXPECT_EQ(lines, (std::vector<std::string>{line("-"), line("-f"), line("."), line("a\\u0026b")}));
  EXPECT_TRUE(run.out.ends_with("}\n"));
}

// The progress line is drawn on standard error only when it is a terminal and there is more than
// one project; standard output holds the report alone.
TEST_F(VerdaxisTest, ProgressLineOnlyOnATerminal) {
  Outcome run = Verdaxis({".", "-", "a&b"}, Stdout::kRead, Streams{"", true});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kTextDot + "-\n\t" + kNoLicense + "\na&b\n\t" + kNoLicense + "\n");
  EXPECT_TRUE(run.err.starts_with("\r\033[K")) << testing::PrintToString(run.err);
  EXPECT_NE(run.err.find("\r\033[K3/3 projects, "), std::string::npos)
      << testing::PrintToString(run.err);
  EXPECT_TRUE(run.err.ends_with("\r\n")) << testing::PrintToString(run.err);  // the tty's line end

  Write("list", ".\n-\n");
  run = Verdaxis({"-f", "jsonl", "--args-from", "list"}, Stdout::kRead, Streams{"", true});
  EXPECT_NE(run.err.find("\r\033[K2/2 projects, "), std::string::npos)
      << testing::PrintToString(run.err);
  EXPECT_EQ(run.out.find('\033'), std::string::npos);

  run = Verdaxis({"."}, Stdout::kRead, Streams{"", true});
  EXPECT_EQ(run.err, "");
  run = Verdaxis({"-f", "jsonl", ".", "-", "a&b"});
  EXPECT_EQ(run.err, "");
}

TEST_F(VerdaxisTest, ClosedStandardOutputIsNotFatal) {
  for (const char* format : {"json", "jsonl"}) {
    Outcome run = Verdaxis({"-f", format, ".", "-", "a&b"}, Stdout::kClosed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(VerdaxisTest, FullNonBlockingStandardOutputGetsWholeReport) {
  // 400 projects of 200-character names: a report well beyond one pipe buffer.
  const std::string name(200, 'p');
  std::filesystem::create_directory(dir_ / name);
  std::vector<std::string> args(400, name);
  std::string expected;
  for (size_t i = 0; i < args.size(); ++i) expected += name + "\n\t" + kNoLicense + "\n";
  Outcome run = Verdaxis(args, Stdout::kNonBlockingSlowReader);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected);
  // JSON Lines, written while the analysis goes on, also arrive whole.
  args.insert(args.begin(), {"-f", "jsonl"});
  run = Verdaxis(args, Stdout::kNonBlockingSlowReader);
  EXPECT_EQ(run.status, 0);
  const std::string line = "{\"project\":\"" + name + "\",\"error\":\"" + kNoLicense + "\"}\n";
  EXPECT_EQ(run.out.size(), 400 * line.size());
  EXPECT_EQ(run.out.substr(0, line.size()), line);
}

// How a run that was sent a signal ended.
struct Stopped {
  bool exited = false;  // by exit, not by a signal
  int status = -1;      // the exit status, or the signal
  std::string out, err;
};

// Runs the binary with `args` in `cwd`, its standard input a pipe that holds `input` and stays
// open, reads its standard output a few bytes at a time (a slow reader, so that a long report
// fills the pipe and its writer waits) and sends it `sig` once `ready(out)` holds, which is asked
// after every read and every 10 ms. Then reads both outputs to their end.
Stopped RunAndSignal(const std::vector<std::string>& args, const std::string& cwd, int sig,
                     const std::function<bool(const std::string&)>& ready,
                     const std::string& input = "") {
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) ADD_FAILURE() << "pipe failed";
  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), VERDAXIS_BINARY);
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    dup2(in[0], STDIN_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  close(in[0]);
  if (!input.empty() &&
      write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "write to standard input failed";
  }
  Stopped run;
  bool sent = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const std::size_t chunk[2] = {7, 65536};
  auto deadline = std::chrono::steady_clock::time_point::max();
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (!sent && ready(run.out)) {
      kill(pid, sig);
      sent = true;
      // A run that does not end is a failure, not a hang of the suite.
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end after the signal";
      kill(pid, SIGKILL);
      deadline = std::chrono::steady_clock::time_point::max();
    }
    if (poll(fds, 2, 10) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, chunk[i]);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  if (!sent) ADD_FAILURE() << "the run ended before it was sent the signal";
  return run;
}

// The lines of `text`, each without its newline; a last line without one is kept as it is.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

// SIGTERM, SIGINT and SIGHUP while a slow reader drains the pipe: the JSON Lines line under way
// is written to its end and no other, a text or JSON report under way is written whole, and the
// process exits with 128 + the signal. Lines longer than PIPE_BUF (paths of "&", which JSON
// writes as \u0026) are not written at once, so a signal can come in the middle of one.
TEST_F(VerdaxisTest, StopSignalsLeaveWholeLinesAndWholeReports) {
  const std::string segment(245, '&'), escaped = [&] {
    std::string e;
    for (std::size_t i = 0; i < segment.size(); ++i) e += "\\u0026";
    return e;
  }();
  const std::string deep = segment + "/" + segment + "/" + segment + "/" + segment;
  const std::string deepJSON = escaped + "/" + escaped + "/" + escaped + "/" + escaped;
  std::vector<std::string> projects;
  std::set<std::string> lines;
  std::string text;
  for (int i = 1000; i < 1200; ++i) {
    projects.push_back(deep + "/" + std::to_string(i));
    std::filesystem::create_directories(dir_ / projects.back());
    lines.insert("{\"project\":\"" + deepJSON + "/" + std::to_string(i) + "\",\"error\":\"" +
                 kNoLicense + "\"}");
    text += projects.back() + "\n\t" + kNoLicense + "\n";
  }
  ASSERT_GT(lines.begin()->size(), 4096u);
  auto read = [](const std::string& out) { return out.size() >= 20000; };
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (const std::string format : {"jsonl", "text"}) {
      SCOPED_TRACE(format + " " + strsignal(sig));
      std::vector<std::string> args = {"-f", format, "--"};
      args.insert(args.end(), projects.begin(), projects.end());
      Stopped run = RunAndSignal(args, dir_.string(), sig, read);
      EXPECT_TRUE(run.exited) << "killed by signal " << run.status;
      EXPECT_EQ(run.status, 128 + sig);
      EXPECT_EQ(run.err, "");
      if (format == "text") {
        EXPECT_TRUE(run.out == text) << run.out.size() << " bytes of " << text.size();
        continue;
      }
      ASSERT_TRUE(run.out.ends_with("\n")) << run.out.substr(run.out.size() - 40);
      const auto got = Lines(run.out);
      EXPECT_LT(got.size(), projects.size());  // the run was cut short
      for (const std::string& line : got) {
        EXPECT_TRUE(lines.contains(line))
            << line.substr(0, 20) << " ... " << line.substr(line.size() - 60);
      }
    }
  }
}

// A signal while projects are still being analysed (one held by a server that never answers, and
// more arguments still to come on standard input): no text report at all, the JSON Lines of the
// projects done so far, whole, and no wait for the rest.
TEST_F(VerdaxisTest, StopSignalDuringTheAnalysis) {
  std::atomic<bool> connected{false}, release{false};
  gt::ScriptedPeer stalled([&](int fd) {
    connected = true;
    while (!release.load()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        if (read(fd, buf, sizeof buf) <= 0) break;
      }
    }
  });
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } releaseAtEnd{release};
  const std::string done = "{\"project\":\"" + std::string(".") + "\",\"error\":\"" + kNoLicense +
                           "\"}\n{\"project\":\"a\\u0026b\",\"error\":\"" + kNoLicense + "\"}\n";
  const std::string other = "{\"project\":\"a\\u0026b\",\"error\":\"" + kNoLicense +
                            "\"}\n{\"project\":\".\",\"error\":\"" + kNoLicense + "\"}\n";
  for (const std::string format : {"text", "json", "jsonl"}) {
    SCOPED_TRACE(format);
    connected = false;
    Stopped run = RunAndSignal(
        {"-f", format, ".", stalled.URL(), "--args-from", "-"}, dir_.string(), SIGTERM,
        [&](const std::string& out) {
          return connected.load() &&
                 (format != "jsonl" || std::count(out.begin(), out.end(), '\n') == 2);
        },
        "a&b\n");
    EXPECT_TRUE(run.exited) << "killed by signal " << run.status;
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.err, "");
    if (format == "jsonl") {
      EXPECT_TRUE(run.out == done || run.out == other) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

// `text` with its percent escapes decoded.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A scripted server in front of git http-backend (at `backend`), one request a connection. It
// passes on every request but those it refuses with a Git error that repeats the Authorization
// header as it came and the request target as it came and percent-decoded: requests whose target
// holds "access_token", and those for "/w.git" after its first two (the reference list and the
// commit with its root tree), so that the fetch of its LICENSE fails.
class EchoingProxy {
 public:
  explicit EchoingProxy(int backend) : peer_([this, backend](int fd) { serve(fd, backend); }) {}
  int port() const { return peer_.port(); }

 private:
  void serve(int fd, int backend) {
    std::string request = gt::ReadUntil(fd, "\r\n\r\n");
    const std::size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos) return;
    std::string head = request.substr(0, headEnd);
    const std::string lower = [&] {
      std::string l = head;
      std::transform(l.begin(), l.end(), l.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      return l;
    }();
    std::size_t length = 0;
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
    while (request.size() < headEnd + 4 + length) {
      const std::string more = gt::ReadUntil(fd, std::string(1, '\0') + "never");
      if (more.empty()) return;
      request += more;
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::string target =
        line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    std::string authorization;
    if (auto at = lower.find("\r\nauthorization:"); at != std::string::npos) {
      authorization = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    }
    const bool later = target.starts_with("/w.git") && ++wRequests_ > 2;
    if (target.find("access_token") != std::string::npos || later) {
      const std::string error = "ERR access denied: " + authorization + " for " + target + " (" +
                                PercentDecoded(target) + ")\n";
      const std::string body = gt::Pkt(error);
      const std::string type = line.starts_with("GET") ? "advertisement" : "result";
      gt::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/x-git-upload-pack-" + type +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body);
      return;
    }
    // Passed on over a connection of its own, which the backend closes after its answer.
    const int up = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(backend));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      gt::WriteAll(up, head + "\r\nConnection: close" + request.substr(headEnd));
      std::string answer;
      char buf[65536];
      for (ssize_t n; (n = read(up, buf, sizeof buf)) > 0;)
        answer.append(buf, static_cast<std::size_t>(n));
      gt::WriteAll(fd, answer);
    }
    close(up);
  }

  int wRequests_ = 0;
  gt::ScriptedPeer peer_;
};

// Credentials written into repository URLs reach no output channel in any form a server may repeat
// them in: not the text, JSON or JSON Lines report (the project and its error), not the warnings
// on standard error, not standard error when it is a terminal with the progress line. The server
// repeats the Authorization header that libcurl sent (the user information in base64) and the
// URL, with its access token, as it was asked for.
TEST_F(VerdaxisTest, CredentialsAreHiddenOnEveryChannel) {
  gt::ScratchDir repos;
  gt::MakeRepository(
      repos.path(), "w", "main",
      "cat > LICENSE <<'END'\n" + MITText() + "END\ngit add -A && git commit -qm one");
  gt::HTTPBackend backend(repos.path(), true, {{"uploadpack.allowFilter", "true"}});
  // As written, decoded, in base64 as the Authorization header carries "alice:s3cr:t!pw".
  const std::string hidden[] = {"alice",       "s3cr%3At!pw", "s3cr:t!pw", "YWxpY2U6czNjcjp0IXB3",
                                "ghp_T0k%2Bn", "ghp_T0k+n"};
  auto json = [](std::string text) {
    for (std::size_t at; (at = text.find_first_of("<>")) != std::string::npos;) {
      text.replace(at, 1, text[at] == '<' ? "\\u003c" : "\\u003e");
    }
    return text;
  };
  // What each channel must hold, with {R} and {F} the two projects as shown: the URL refused at
  // once (its error repeats the header and the token) and the one whose LICENSE cannot be fetched
  // (a warning that repeats the header).
  struct Channel {
    std::string format;
    bool terminal;
    std::vector<std::string> out, err;
  } channels[] = {
      {"text",
       false,
       {"{R}\n\tcould not clone repo from {R}: remote error: access denied: Authorization: Basic "
        "<redacted> for /r.git?access_token=<redacted>/info/refs",
        "{F}\n\t" + kNoLicense + "\n"},
       {"warning: {F}: cannot read file LICENSE: "}},
      {"json",
       false,
       {json("\"project\": \"{R}\",\n\t\t\"error\": \"could not clone repo from {R}: "),
        json("Basic <redacted> for /r.git?access_token=<redacted>/"),
        json("\"project\": \"{F}\",\n\t\t\"error\": \"" + kNoLicense + "\"")},
       {"warning: {F}: cannot read file LICENSE: "}},
      {"jsonl",
       false,
       {json("{\"project\":\"{R}\",\"error\":\"could not clone repo from {R}: "),
        json("Basic <redacted> for /r.git?access_token=<redacted>/"),
        json("{\"project\":\"{F}\",\"error\":\"" + kNoLicense + "\"}\n")},
       {"warning: {F}: cannot read file LICENSE: "}},
      {"text",
       true,
       {"{R}\n\tcould not clone repo from {R}: "},
       {"warning: {F}: ", "2/2 projects"}},
      {"jsonl", true, {json("{\"project\":\"{R}\",")}, {"warning: {F}: ", "2/2 projects"}},
  };
  for (const auto& c : channels) {
    SCOPED_TRACE(c.format + (c.terminal ? " with a terminal" : ""));
    EchoingProxy proxy(backend.port());  // counting the requests of this run alone
    const std::string host = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string refused =
        "http://alice:s3cr%3At!pw@" + host + "/r.git?access_token=ghp_T0k%2Bn";
    const std::string failing = "http://alice:s3cr%3At!pw@" + host + "/w.git";
    // The text with {R} and {F} filled in, as the report (or standard error) writes them.
    auto filled = [&](std::string text, bool report) {
      const std::pair<std::string, std::string> marks[] = {
          {"{R}", "http://<redacted>@" + host + "/r.git?access_token=<redacted>"},
          {"{F}", "http://<redacted>@" + host + "/w.git"}};
      for (const auto& [mark, shown] : marks) {
        const std::string written = report && c.format != "text" ? json(shown) : shown;
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
          text.replace(at, mark.size(), written);
        }
      }
      return text;
    };
    Outcome run =
        Verdaxis({"-f", c.format, refused, failing}, Stdout::kRead, Streams{"", c.terminal});
    EXPECT_EQ(run.status, 0);
    for (const std::string& want : c.out) {
      const std::string text = filled(want, true);
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\nin\n" << run.out;
    }
    for (const std::string& want : c.err) {
      const std::string text = filled(want, false);
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\nin\n" << run.err;
    }
    // The warning says what the server said about the fetch, redacted.
    EXPECT_NE(run.err.find("remote error: access denied: Authorization: Basic <redacted> for "),
              std::string::npos)
        << run.err;
    for (const std::string& secret : hidden) {
      EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << " in\n" << run.out;
      EXPECT_EQ(run.err.find(secret), std::string::npos) << secret << " in\n" << run.err;
    }
  }
}

}  // namespace
