// The servers announced by the configuration answer.
#ifndef DOVETAIL_CORE_SERVER_MAP_H_
#define DOVETAIL_CORE_SERVER_MAP_H_

#include <map>
#include <string>

namespace dovetail {

struct ServerRecord {
  std::string name;           // as the server sent it
  std::string host;
  std::string codeDirectory;  // without leading slash
  std::string uploadMethod;   // empty when the server sent none
};

// Keyed by the lower-cased server name.
using ServerMap = std::map<std::string, ServerRecord>;

}  // namespace dovetail

#endif  // DOVETAIL_CORE_SERVER_MAP_H_
