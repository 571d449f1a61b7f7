// The connection point of the object's events interface: it takes and drops
// the sinks a caller connects (a script host connects one to receive events
// under a prefix). The interface has no events, so no sink is ever called.
#ifndef DOVETAIL_COM_EVENT_CONNECTIONS_H_
#define DOVETAIL_COM_EVENT_CONNECTIONS_H_

#include <map>

#include "platform/automation/com_object.h"
#include "platform/automation/standard_interfaces.h"

namespace dovetail {

class EventConnectionPoint final : public IConnectionPoint {
 public:
  // `owner` counts the references (the point lives as long as it);
  // `container` is the owner's connection-point container.
  EventConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, const IID& events)
      : owner_(owner), container_(container), events_(events) {}
  EventConnectionPoint(const EventConnectionPoint&) = delete;
  EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // Takes a sink that answers the events interface or IDispatch.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  // Not offered: E_NOTIMPL, which the standard allows here.
  HRESULT EnumConnections(IEnumConnections** connections) override;

  const IID& events() const { return events_; }

 private:
  IUnknown* owner_;
  IConnectionPointContainer* container_;
  IID events_;
  std::map<DWORD, ComPtr<IUnknown>> sinks_;
  DWORD nextCookie_ = 1;
};

// An enumerator over the one connection point.
HRESULT NewConnectionPointEnumerator(IConnectionPoint* point, IEnumConnectionPoints** points);

}  // namespace dovetail

#endif  // DOVETAIL_COM_EVENT_CONNECTIONS_H_
