/*
 * Starts child programs with pipes on their standard input and output, and builds on that to run
 * the command-line server as a child. RunProgram feeds, drains and reaps a program in one call,
 * while ServedVault keeps its server alive between Start and Stop, with pid_ above 0 marking a
 * live child. Start learns the address from the first line the child prints, so Url and Port
 * depend on it.
 */
#include "testing/served_vault.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace dovetail {
namespace {

// The result points into `texts`, which must outlive it and stay unchanged. The null at the end is
// how posix_spawn finds the length.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t SpawnProgram(std::vector<std::string> argv, std::vector<std::string> environment, int* in,
                   int* out, bool joinErrors, int errorFd) {
  int inPipe[2], outPipe[2];
  // Close-on-exec keeps the pipe ends out of the child except for the dup2 copies. A child holding
  // the write end of its own input would never see it end.
  if (pipe2(inPipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  if (joinErrors) posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDERR_FILENO);
  if (!joinErrors && errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  // The given variables come first, so that they win over inherited ones.
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  std::vector<char*> args = Pointers(argv), env = Pointers(environment);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the child's output end too, or reading *out would never reach
  // end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  *in = inPipe[1];
  *out = outPipe[0];
  return pid;
}

std::string ReadFirstLine(int fd) {
  std::string line;
  char c;
  for (ssize_t n; (n = read(fd, &c, 1)) != 0 && c != '\n';) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    line += c;
  }
  close(fd);
  return line;
}

int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output,
               const std::vector<std::string>& environment) {
  int in = -1, out = -1;
  pid_t pid = SpawnProgram(argv, environment, &in, &out, true);
  if (pid < 0) return -1;
  // Input is written on a second thread because a child that fills its output pipe stops reading;
  // writing everything first could then block both sides.
  std::thread feeder([in, &input] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in, input.data() + done, input.size() - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    close(in);
  });
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out);
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  if (output != nullptr) *output = text;
  // This is the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS: on Linux, exit
  // code 3 comes back as 768.
  return status;
}

ServedVault::ServedVault(std::string cli, std::string dataFolder)
    : cli_(std::move(cli)), data_(std::move(dataFolder)) {
  CreateFolders(data_);
}

ServedVault::~ServedVault() {
  if (running()) Stop(SIGTERM);
}

void ServedVault::AddUser(const std::string& name, const std::string& password) {
  std::string output;
  int status = RunProgram({cli_, "serve", "user", "add", name, "--data", data_}, password + "\n",
                          &output);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("dovetail serve user add failed: " + output);
  }
}

void ServedVault::Start(const std::vector<std::string>& options) {
  int in = -1, out = -1;
  std::vector<std::string> argv = {cli_, "serve", "--data", data_, "--listen", "127.0.0.1:0"};
  argv.insert(argv.end(), options.begin(), options.end());
  // Standard error is neither joined nor redirected, so messages there cannot be taken for the
  // address line.
  pid_ = SpawnProgram(argv, {}, &in, &out, false);
  if (pid_ < 0) throw std::runtime_error("cannot start " + cli_);
  close(in);
  std::string line = ReadFirstLine(out);
  const std::string prefix = "listening on ";
  if (line.rfind(prefix, 0) != 0) {
    // Kills and reaps the child before throwing, so that running() is false afterwards. The line
    // is empty when the server ended without printing.
    Stop(SIGKILL);
    throw std::runtime_error("dovetail serve did not start: \"" + line + "\"");
  }
  url_ = line.substr(prefix.size());
}

int ServedVault::Stop(int signal) {
  int status = 0;
  if (!running()) return status;
  kill(pid_, signal);
  waitpid(pid_, &status, 0);
  // Once reaped, the pid may be given to another process, so it is forgotten and a second Stop
  // sends nothing.
  pid_ = -1;
  return status;
}

int ServedVault::Port() const {
  std::size_t colon = url_.rfind(':');
  // stoi stops at the slash after the digits: "8080/" gives 8080.
  return std::stoi(url_.substr(colon + 1));
}

}  // namespace dovetail
