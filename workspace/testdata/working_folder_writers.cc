// Many processes storing working folders at once into one registry store:
//   working_folder_writers PROCESSES COUNT [FOLDER]
// forks PROCESSES writers that each store COUNT mappings with SetWorkingFolder
// (into FOLDER, or a fresh temporary folder that is removed afterwards), then
// checks that every mapping reads back whole in both directions. Prints what
// failed, was lost or was half written; exits 0 only when nothing was.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "workspace/working_folders.h"

namespace {

using dovetail::HRESULT;
using dovetail::S_OK;

std::string ServerFolder(int writer, int i) {
  return "/srv/w" + std::to_string(writer) + "/f" + std::to_string(i);
}
std::string LocalFolder(int writer, int i) {
  return "/local/w" + std::to_string(writer) + "/f" + std::to_string(i);
}

std::string Backslashed(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

// Stores this writer's mappings; the exit status counts the failed calls (at most 100).
int Write(const dovetail::Registry& registry, int writer, int count) {
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    std::string failure;
    HRESULT hr = dovetail::SetWorkingFolder(registry, ServerFolder(writer, i),
                                            LocalFolder(writer, i), &failure);
    if (hr != S_OK) {
      std::fprintf(stderr, "writer %d, mapping %d: %s\n", writer, i, failure.c_str());
      ++failed;
    }
  }
  return failed < 100 ? failed : 100;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dovetail;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s PROCESSES COUNT [FOLDER]\n", argv[0]);
    return 2;
  }
  int processes = std::atoi(argv[1]);
  int count = std::atoi(argv[2]);
  std::string folder;
  if (argc == 4) {
    folder = argv[3];
  } else {
    folder = (std::filesystem::temp_directory_path() / "working-folder-writers-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return 2;
  }
  Registry registry = Registry::InFolder(folder);

  for (int w = 0; w < processes; ++w) {
    pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) ::_exit(Write(registry, w, count));
  }
  int failedCalls = 0;
  for (int w = 0; w < processes; ++w) {
    int status = 0;
    if (::wait(&status) < 0) return 2;
    failedCalls += WIFEXITED(status) ? WEXITSTATUS(status) : count;
  }

  const std::string kTrees = "Software\\Brenlow\\SILTMARSH\\Working Folders\\";
  int lost = 0, halfWritten = 0;
  for (int w = 0; w < processes; ++w) {
    for (int i = 0; i < count; ++i) {
      std::string server = Backslashed(ServerFolder(w, i).substr(1)), local = LocalFolder(w, i);
      bool forward = registry.ReadText(HKEY_CURRENT_USER, kTrees + "root\\" + server) == local;
      bool reverse = registry.ReadText(HKEY_CURRENT_USER, kTrees + "reverse mapping\\" +
                                                              Backslashed(local.substr(1))) == server;
      if (!forward && !reverse) ++lost;
      if (forward != reverse) ++halfWritten;
    }
  }
  std::printf("%d processes x %d mappings: %d failed calls, %d lost, %d half written\n",
              processes, count, failedCalls, lost, halfWritten);
  if (argc == 3) std::filesystem::remove_all(folder);
  return failedCalls == 0 && lost == 0 && halfWritten == 0 ? 0 : 1;
}
