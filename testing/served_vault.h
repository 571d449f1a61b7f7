// A real `dovetail serve` process for end-to-end tests: a data folder of its
// own, users added through the command line, listening on 127.0.0.1 with an
// ephemeral port, stopped by the test (or at destruction).
#ifndef DOVETAIL_TESTING_SERVED_VAULT_H_
#define DOVETAIL_TESTING_SERVED_VAULT_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace dovetail {

// Runs `argv` (argv[0] a path) with `input` on its standard input; returns its
// exit status and its standard output and error in *output (may be null).
int RunProgram(const std::vector<std::string>& argv, const std::string& input,
               std::string* output, const std::vector<std::string>& environment = {});

// Starts `argv` with `environment` before the inherited variables and pipes
// for standard input and output (*in, *out); standard error joins the output
// when `joinErrors`, else goes to `errorFd` when it is one. Returns the
// child's pid, or -1.
pid_t SpawnProgram(std::vector<std::string> argv, std::vector<std::string> environment, int* in,
                   int* out, bool joinErrors, int errorFd = -1);
// Reads `fd` up to its first line feed, then closes it: what a server prints
// first tells its address, and it writes nothing more there.
std::string ReadFirstLine(int fd);

class ServedVault {
 public:
  // `cli` is the dovetail program; the data folder is created when missing.
  ServedVault(std::string cli, std::string dataFolder);
  ~ServedVault();
  ServedVault(const ServedVault&) = delete;
  ServedVault& operator=(const ServedVault&) = delete;

  // Adds a user through `dovetail serve user add`, the password on standard
  // input. Throws std::runtime_error when the command fails.
  void AddUser(const std::string& name, const std::string& password);
  // Starts the server (with `options` added to its command line) and waits
  // for its "listening on" line. Throws on failure.
  void Start(const std::vector<std::string>& options = {});
  // Sends `signal` to the server and waits for it; returns its wait status.
  int Stop(int signal);
  bool running() const { return pid_ > 0; }

  // "http://127.0.0.1:PORT/" (https with TLS). REQUIRES: Start() succeeded.
  const std::string& Url() const { return url_; }
  int Port() const;
  const std::string& DataFolder() const { return data_; }

 private:
  std::string cli_;
  std::string data_;
  std::string url_;
  pid_t pid_ = -1;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_SERVED_VAULT_H_
