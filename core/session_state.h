// SessionState: the core session of a SourceControl, which every operation
// reads and writes, and the result maps and positions it walks.
#ifndef DOVETAIL_CORE_SESSION_STATE_H_
#define DOVETAIL_CORE_SESSION_STATE_H_

#include <cstdint>
#include <map>
#include <string>

#include "core/error_list.h"
#include "core/interfaces.h"
#include "core/server_map.h"
#include "platform/clock.h"
#include "platform/registry/registry.h"
#include "platform/ui/user_interface.h"
#include "transfer/transfer_client.h"

namespace dovetail {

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

// The host's services a session uses; taken from the process's host at
// creation, replaceable by tests.
struct HostServices {
  UserInterface* ui;
  Registry registry;
  Clock* clock;
};

// The session every subsystem works in: the host's services, the transfer
// client, the servers and their connection, the error list, the mode flags,
// the busy flag of a running transfer and the answers of the last property
// query. Members are destroyed in reverse order, so the transfer client,
// declared first, is released last. Each subsystem keeps its own state beside
// it (workspace/workspace_state.h, checkout/retrieval_state.h,
// checkin/transaction_state.h, links/link_set.h, actions/action_group.h).
struct SessionState {
  explicit SessionState(HostServices services) : host(std::move(services)) {}

  ComPtr<TransferClient> transferClient;
  std::string serverRoot;
  std::string scheme;
  std::string networkName;
  ServerMap serverMap;
  ErrorList errorList;
  std::int32_t modeFlags = DIRECT_MODE;
  bool busy = false;
  TextMap propertyMap;
  MapPosition mapPosition;  // over propertyMap or the linked files of a get

  HostServices host;

  bool Headless() const { return (modeFlags & HEADLESS) != 0; }
};

}  // namespace dovetail

#endif  // DOVETAIL_CORE_SESSION_STATE_H_
