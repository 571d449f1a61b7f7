// Starts and stops the PostgreSQL server a test run shares (CTest's
// TestPostgresServer fixture): `test_postgres_server start FILE` creates it
// in the temporary folder and writes its folder into FILE, `stop FILE` stops
// it and removes both.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>

#include "platform/files.h"
#include "testing/test_postgres.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::cerr << "usage: test_postgres_server start|stop FILE\n";
    return 2;
  }
  try {
    if (std::strcmp(argv[1], "start") == 0) {
      dovetail::TestPostgres server = dovetail::TestPostgres::Create();
      std::ofstream(argv[2]) << server.folder() << "\n";
      std::cout << "PostgreSQL in " << server.folder() << "\n";
    } else {
      std::string folder;
      if (dovetail::ReadWholeFile(argv[2], &folder)) {
        while (!folder.empty() && folder.back() == '\n') folder.pop_back();
        dovetail::TestPostgres::At(folder).Remove();
      }
      unlink(argv[2]);
    }
  } catch (const std::exception& e) {
    std::cerr << "test_postgres_server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
