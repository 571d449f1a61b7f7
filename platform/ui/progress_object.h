// The base of the progress objects of our own (a terminal bar, and a recorder
// for tests): an automation object whose methods are reached only through
// IDispatch::Invoke by dispatch identifier, as the component drives its
// progress window.
#ifndef DOVETAIL_PLATFORM_UI_PROGRESS_OBJECT_H_
#define DOVETAIL_PLATFORM_UI_PROGRESS_OBJECT_H_

#include <algorithm>
#include <vector>

#include "platform/automation/com_object.h"

namespace dovetail {

class ProgressObject : public RefCounted<IDispatch, IID_IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, std::uint32_t, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT*,
                 EXCEPINFO*, std::uint32_t*) override {
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    return CatchAtBoundary([&] {
      std::vector<VARIANT> args;
      if (params != nullptr && params->rgvarg != nullptr) {
        args.assign(params->rgvarg, params->rgvarg + params->cArgs);
        std::reverse(args.begin(), args.end());
      }
      return Call(id, args);
    });
  }

 protected:
  // One method call; `args` in declaration order, owned by the caller.
  virtual HRESULT Call(DISPID id, const std::vector<VARIANT>& args) = 0;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_UI_PROGRESS_OBJECT_H_
