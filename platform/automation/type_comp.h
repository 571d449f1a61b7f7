// ITypeComp of a permanent type library, answered through the library's own
// ITypeLib and ITypeInfo methods, so it binds exactly what they describe.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_TYPE_COMP_H_
#define DOVETAIL_PLATFORM_AUTOMATION_TYPE_COMP_H_

#include "platform/automation/com_object.h"
#include "platform/automation/type_info.h"

namespace dovetail {

// Bind finds the members of `scope` (its functions, those of its base
// interfaces, its enumeration constants) or, with a null scope, the
// enumeration constants of `library`; BindType finds the types of `library`.
// Names are matched without regard to case. Must not outlive either.
class TypeComp final : public Permanent<ITypeComp> {
 public:
  TypeComp(ITypeLib* library, ITypeInfo* scope)
      : Permanent(IID_ITypeComp), library_(library), scope_(scope) {}

  HRESULT Bind(OLECHAR* name, ULONG hash, std::uint16_t flags, ITypeInfo** info, DESCKIND* kind,
               BINDPTR* bound) override;
  HRESULT BindType(OLECHAR* name, ULONG hash, ITypeInfo** info, ITypeComp** comp) override;

 private:
  ITypeLib* library_;
  ITypeInfo* scope_;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_TYPE_COMP_H_
