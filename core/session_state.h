// SessionState: the per-object record of SourceControl that every operation
// reads and writes, and QueuedUpload, the record of a postponed check-in.
#ifndef DOVETAIL_CORE_SESSION_STATE_H_
#define DOVETAIL_CORE_SESSION_STATE_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "core/error_list.h"
#include "core/interfaces.h"
#include "core/server_map.h"
#include "platform/clock.h"
#include "platform/registry/registry.h"
#include "platform/xml/xml_document.h"
#include "platform/ui/user_interface.h"
#include "transfer/transfer_client.h"

namespace dovetail {

class LocalCache;  // workspace/local_cache.h

using TextMap = std::map<std::string, std::string>;

// A running iteration over one of the session's maps. It knows the map it
// belongs to, so an iteration over one map never reads another's position;
// "none" and "at the end" both read as AtEnd. Whoever empties a map restarts
// a position on it, so the position never dangles.
struct MapPosition {
  const TextMap* map = nullptr;
  TextMap::const_iterator it;

  void Start(const TextMap& m) {
    map = &m;
    it = m.begin();
  }
  bool AtEnd() const { return map == nullptr || it == map->end(); }
  // True iff the position is at its end or belongs to a map other than `m`.
  bool AtEndOf(const TextMap& m) const { return map != &m || it == m.end(); }
};

// What a queued entry stands for.
constexpr std::int32_t kQueuedFileUpload = 0;
constexpr std::int32_t kQueuedGroupRegistration = 2;

struct QueuedUpload {
  std::int32_t kind = kQueuedFileUpload;  // or kQueuedGroupRegistration
  std::string serverFolder;  // ends with "/"
  std::string fileName;      // as given to the check-in; may be empty
  std::string localPath;
  std::string action;  // "checkIn", "addFile", "preview" or "markup"
  std::string version;
  std::string comment;
  std::string guid;
  bool groupOpen = false;
  bool keep = false;
  bool deleteAfterUpload = false;
};

// The host's services a session uses; taken from the process's host at
// creation, replaceable by tests.
struct HostServices {
  UserInterface* ui;
  Registry registry;
  Clock* clock;
};

// Fields in the order of the system's session record; members are destroyed
// in reverse order, so the transfer client, declared first after the safety
// options, is released last.
struct SessionState {
  explicit SessionState(HostServices services) : host(std::move(services)) {}

  std::uint32_t safetyOptions = 0;
  ComPtr<TransferClient> transferClient;
  std::string serverRoot;
  std::string networkName;
  TextMap propertyMap;
  TextMap relatedInfoMap;
  TextMap linkedFileMap;
  ServerMap serverMap;
  ErrorList errorList;
  std::deque<std::unique_ptr<QueuedUpload>> transactionQueue;
  MapPosition mapPosition;  // over propertyMap or linkedFileMap, shared by both
  MapPosition relatedInfoPosition;
  bool groupOpen = false;
  std::int32_t modeFlags = DIRECT_MODE;
  std::string groupText;
  bool busy = false;
  std::unique_ptr<QueuedUpload> pendingGroupRecord;
  bool hookActive = false;
  std::string scheme;
  // The local file cache, created on first use (SessionCache in
  // workspace/session_cache.h); shared_ptr so this layer need not see its type.
  std::shared_ptr<LocalCache> localCache;
  // Queued server actions and their "default" group element (null until used).
  std::unique_ptr<XmlDocument> actionDocument;
  XmlNode actionRoot;
  // The link set being built and its element (null until used).
  std::unique_ptr<XmlDocument> linkDocument;
  XmlNode linkRoot;

  HostServices host;

  bool Headless() const { return (modeFlags & HEADLESS) != 0; }
};

}  // namespace dovetail

#endif  // DOVETAIL_CORE_SESSION_STATE_H_
