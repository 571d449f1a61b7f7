/*
 * Keeps the sinks that callers connect and answers the connection-point calls around them. Advise
 * stores a sink under a new cookie, and Unadvise drops it by that cookie. The point has no
 * reference count of its own but passes AddRef and Release to its owner. An enumerator is counted
 * separately and holds a reference on the point, which thereby keeps the owner alive.
 */
#include "com/event_connections.h"

#include <new>

namespace dovetail {

namespace {

class OnePointEnumerator final
    : public RefCounted<IEnumConnectionPoints, IID_IEnumConnectionPoints> {
 public:
  OnePointEnumerator(IConnectionPoint* point, ULONG position)
      : point_(ComPtr<IConnectionPoint>::Retain(point)), position_(position) {}

  // At the start, Next(3) gives the point and two nulls, with *fetched 1 and S_FALSE. Next(0)
  // gives S_OK and moves nothing.
  HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
    if (count > 0 && points == nullptr) return E_POINTER;
    ULONG given = 0;
    if (count > 0 && position_ == 0) {
      points[0] = point_.get();
      points[0]->AddRef();
      position_ = 1;
      given = 1;
    }
    for (ULONG k = given; k < count; ++k) points[k] = nullptr;
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  // From the start, Skip(2) moves to the end but returns S_FALSE, because only one item was left.
  HRESULT Skip(ULONG count) override {
    ULONG left = 1 - position_;
    position_ = count > 0 ? 1 : position_;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The copy starts at the current position, and the two move independently from then on.
  HRESULT Clone(IEnumConnectionPoints** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) OnePointEnumerator(point_.get(), position_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ComPtr<IConnectionPoint> point_;
  ULONG position_;  // 0: the point is next; 1: at the end
};

}  // namespace

HRESULT EventConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = events_;
  return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  *container = container_;
  // container_ is a plain pointer, so the reference handed to the caller has to be added here.
  container_->AddRef();
  return S_OK;
}

HRESULT EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = 0;
  // Storing the sink allocates and may throw, and no exception may cross the COM call.
  return CatchAtBoundary([&] {
    ComPtr<IUnknown> held;
    // A sink that does not know the events interface is still accepted through IDispatch.
    if (FAILED(sink->QueryInterface(events_, held.OutVoid())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, held.OutVoid()))) {
      return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = nextCookie_++;
    // Cookies count up from 1, so the 0 written above for a failed call stands for no connection.
    sinks_.emplace(*cookie, std::move(held));
    return S_OK;
  });
}

HRESULT EventConnectionPoint::Unadvise(DWORD cookie) {
  // Erasing the entry also releases the sink; a second call with the same cookie finds nothing.
  return sinks_.erase(cookie) == 1 ? S_OK : CONNECT_E_NOCONNECTION;
}

HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections == nullptr) return E_POINTER;
  *connections = nullptr;
  return E_NOTIMPL;
}

HRESULT NewConnectionPointEnumerator(IConnectionPoint* point, IEnumConnectionPoints** points) {
  if (points == nullptr) return E_POINTER;
  *points = new (std::nothrow) OnePointEnumerator(point, 0);
  return *points != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace dovetail
