// Runs the built verdaxis binary and checks its standard output, standard error and exit status.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kUsage =
    "Usage:  verdaxis path ...\n"
    "      --all                      Report every license whose text resembles a file's, not only "
    "the licenses the files hold\n"
    "      --args-from file           Read more project arguments from a file, one a line (- for "
    "standard input)\n"
    "      --clone-timeout duration   Time limit for cloning one Git repository (default 10m0s)\n"
    "      --confidence 0-100         Leave out matches below this percentage (default 0)\n"
    "  -f, --format string            Output format: json, jsonl, text (default \"text\")\n"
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

// An MIT text as a license picker writes it.
std::string MITText() {
  return "MIT License\n\nCopyright (c) 2024 Example Authors\n\n"
         "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
         "software and associated documentation files (the \"Software\"), to deal in the Software "
         "without restriction, including without limitation the rights to use, copy, modify, "
         "merge, publish, distribute, sublicense, and/or sell copies of the Software, and to "
         "permit persons to whom the Software is furnished to do so, subject to the following "
         "conditions:\n\nThe above copyright notice and this permission notice shall be included "
         "in all copies or substantial portions of the Software.\n\nTHE SOFTWARE IS PROVIDED \"AS "
         "IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE "
         "WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN "
         "NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR "
         "OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT "
         "OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.\n";
}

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
  EXPECT_NE(all.out.find("%\tJSON\n"), std::string::npos) << all.out;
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

}  // namespace
