// Runs the built verdaxis binary and checks its standard output, standard error and exit status.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kUsage =
    "Usage:  verdaxis path ...\n"
    "      --clone-timeout duration   Time limit for cloning one Git repository (default 10m0s)\n"
    "  -f, --format string            Output format: json, text (default \"text\")\n"
    "      --version                  Print the version, the SPDX License List release and the "
    "license count, then exit\n";

struct Outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
};

enum class Stdout { kRead, kClosed, kNonBlockingSlowReader };

// Runs the binary with `args` in directory `cwd`. kClosed closes the reading end of its standard
// output before it writes anything; kNonBlockingSlowReader gives it a non-blocking standard output
// that is only read after a pause, so that a large report fills the pipe.
Outcome RunVerdaxis(const std::vector<std::string>& args, const std::string& cwd,
                    Stdout mode = Stdout::kRead) {
  bool close_stdout = mode == Stdout::kClosed;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "pipe failed";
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

  Outcome Verdaxis(const std::vector<std::string>& args, Stdout mode = Stdout::kRead) {
    return RunVerdaxis(args, dir_.string(), mode);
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

// --version names both releases and the database's size, alone or with arguments (which it does
// not analyse), and exits 0.
TEST_F(VerdaxisTest, Version) {
  const std::regex want("verdaxis " + std::string(VERDAXIS_VERSION) + "\nSPDX License List " +
                        std::string(VERDAXIS_LICENSE_LIST_RELEASE) + " \\(([0-9]+) licenses\\)\n");
  for (const auto& args : {std::vector<std::string>{"--version"},
                           std::vector<std::string>{"-f", "json", "does-not-exist", "--version"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome run = Verdaxis(args);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, want)) << run.out;
    EXPECT_GT(std::stoi(m[1]), 500);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST_F(VerdaxisTest, ClosedStandardOutputIsNotFatal) {
  Outcome run = Verdaxis({"-f", "json", ".", "-", "a&b"}, Stdout::kClosed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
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
}

}  // namespace
