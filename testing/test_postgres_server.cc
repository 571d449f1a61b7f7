// Starts and stops the PostgreSQL server a test run shares (CTest's
// TestPostgresServer fixture): `test_postgres_server start FILE` creates it
// in the temporary folder and writes its folder into FILE, `stop FILE` stops
// it and removes both, `database FILE` prints the address of a new database
// of it.
#include <unistd.h>

#include <stdexcept>
#include <fstream>
#include <iostream>

#include "platform/files.h"
#include "testing/test_postgres.h"

int main(int argc, char** argv) {
  std::string command = argc == 3 ? argv[1] : "";
  if (command != "start" && command != "stop" && command != "database") {
    std::cerr << "usage: test_postgres_server start|stop|database FILE\n";
    return 2;
  }
  try {
    std::string folder;
    bool known = dovetail::ReadWholeFile(argv[2], &folder);
    while (!folder.empty() && folder.back() == '\n') folder.pop_back();
    if (command == "start") {
      dovetail::TestPostgres server = dovetail::TestPostgres::Create();
      std::ofstream(argv[2]) << server.folder() << "\n";
      std::cout << "PostgreSQL in " << server.folder() << "\n";
    } else if (command == "database") {
      if (!known) throw std::runtime_error(std::string("no server named in ") + argv[2]);
      std::cout << dovetail::TestPostgres::At(folder).NewDatabase() << "\n";
    } else {
      if (known) dovetail::TestPostgres::At(folder).Remove();
      unlink(argv[2]);
    }
  } catch (const std::exception& e) {
    std::cerr << "test_postgres_server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
