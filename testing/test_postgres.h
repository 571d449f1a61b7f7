// A PostgreSQL server from the distribution's packages, for tests: a cluster
// in a folder of its own that listens only on a socket in that folder (no
// network port), with one user who logs in by password. Run as root, the
// server runs as the unprivileged "postgres" user (or "nobody"), since it
// refuses to run as root.
//
// CTest starts one server for the whole run (the TestPostgresServer fixture)
// and names its folder in test-postgres.location of the build folder
// (DOVETAIL_BUILD_DIR); a test program run by hand starts its own instead and
// stops it when it exits.
#ifndef DOVETAIL_TESTING_TEST_POSTGRES_H_
#define DOVETAIL_TESTING_TEST_POSTGRES_H_

#include <string>
#include <vector>

namespace dovetail {

class TestPostgres {
 public:
  // Creates a cluster in a new folder of the temporary folder (which the
  // server's user can reach) and starts it. Throws std::runtime_error when
  // the server cannot be set up. Tests skip the server's disk syncs (a
  // killed server loses nothing without them, only a machine that stops
  // does); `durable` keeps them, for benchmarks.
  static TestPostgres Create(bool durable = false);
  // The server of a folder Create() made.
  static TestPostgres At(const std::string& folder) { return TestPostgres(folder); }
  // The server this process's tests share (see above).
  static TestPostgres& Shared();

  const std::string& folder() const { return folder_; }
  // A new empty database; returns its address, which names the socket and
  // the password file (never the password).
  std::string NewDatabase() const;
  // The address of database `name`.
  std::string Uri(const std::string& name) const;
  // The password file, for a process that reads PGPASSFILE.
  std::string PasswordFile() const { return folder_ + "/passfile"; }

  // Starts the server and waits until it takes connections.
  void Start() const;
  // Stops it: "fast" ends the sessions and shuts down cleanly, "immediate"
  // as a crash does. Waits until it has stopped.
  void Stop(const char* mode = "fast") const;
  // Stops it and removes its folder.
  void Remove() const;

 private:
  explicit TestPostgres(std::string folder, bool durable = false)
      : folder_(std::move(folder)), durable_(durable) {}
  // Runs a program of the server's packages as the server's user; throws
  // with its output when it fails.
  void RunServerProgram(const std::string& program, std::vector<std::string> args) const;

  std::string folder_;
  bool durable_ = false;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_TEST_POSTGRES_H_
