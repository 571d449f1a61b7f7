/*
 * Changes the write permission of local copies and creates their folders, passing each caller path
 * through CallerLocalPath before the platform layer gets it.
 */
#include "workspace/local_files.h"

#include "platform/files.h"
#include "platform/local_file.h"
#include "workspace/local_path.h"

namespace dovetail {

HRESULT SetWritable(const std::string& localPath, bool writable) {
  std::string path = CallerLocalPath(localPath);
  if (path.empty() || !ReadLocalFileStatus(path)) return E_FAIL;
  SetLocalReadOnly(path, !writable);
  return S_OK;
}

void CreateLocalFolders(const std::string& folderPath) {
  CreateFolders(CallerLocalPath(folderPath));
}

}  // namespace dovetail
