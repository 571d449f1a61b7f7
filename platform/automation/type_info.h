// Type information: ITypeInfo and ITypeLib with the standard method order and
// structures, and a type library built from a description whose interfaces
// are the dispatch tables themselves, so that names, dispatch identifiers and
// parameters are written down once.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_TYPE_INFO_H_
#define DOVETAIL_PLATFORM_AUTOMATION_TYPE_INFO_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/unknown.h"

namespace dovetail {

using MEMBERID = DISPID;
using HREFTYPE = std::uint32_t;
constexpr MEMBERID MEMBERID_NIL = -1;

constexpr VARTYPE VT_PTR = 26;
constexpr VARTYPE VT_USERDEFINED = 29;

enum TYPEKIND : std::int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};
enum FUNCKIND : std::int32_t { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND : std::int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};
enum CALLCONV : std::int32_t { CC_CDECL = 1, CC_STDCALL = 4 };
enum VARKIND : std::int32_t { VAR_PERINSTANCE, VAR_STATIC, VAR_CONST, VAR_DISPATCH };
enum SYSKIND : std::int32_t { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };

constexpr std::uint16_t PARAMFLAG_FIN = 0x1;
constexpr std::uint16_t PARAMFLAG_FOUT = 0x2;
constexpr std::uint16_t PARAMFLAG_FRETVAL = 0x8;
constexpr std::uint16_t PARAMFLAG_FOPT = 0x10;
constexpr std::int32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr std::int32_t IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr std::uint16_t TYPEFLAG_FCANCREATE = 0x2;
constexpr std::uint16_t TYPEFLAG_FDUAL = 0x40;
constexpr std::uint16_t TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr std::uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;

struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR: the type pointed to
    HREFTYPE hreftype;  // VT_USERDEFINED: see ITypeInfo::GetRefTypeInfo
  };
  VARTYPE vt;
};
struct PARAMDESC {
  void* pparamdescex;
  std::uint16_t wParamFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};
struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  std::int16_t cParams;
  std::int16_t cParamsOpt;
  std::int16_t oVft;
  std::int16_t cScodes;
  ELEMDESC elemdescFunc;
  std::uint16_t wFuncFlags;
};
struct VARDESC {
  MEMBERID memid;
  OLECHAR* lpstrSchema;
  VARIANT* lpvarValue;  // VAR_CONST
  ELEMDESC elemdescVar;
  std::uint16_t wVarFlags;
  VARKIND varkind;
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  OLECHAR* lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  std::uint16_t cFuncs;
  std::uint16_t cVars;
  std::uint16_t cImplTypes;
  std::uint16_t cbSizeVft;
  std::uint16_t cbAlignment;
  std::uint16_t wTypeFlags;
  std::uint16_t wMajorVerNum;
  std::uint16_t wMinorVerNum;
  TYPEDESC tdescAlias;
};
struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  std::uint16_t wMajorVerNum;
  std::uint16_t wMinorVerNum;
  std::uint16_t wLibFlags;
};

struct ITypeComp;
struct ITypeLib;

enum DESCKIND : std::int32_t {
  DESCKIND_NONE = 0,
  DESCKIND_FUNCDESC = 1,
  DESCKIND_VARDESC = 2,
  DESCKIND_TYPECOMP = 3,
  DESCKIND_IMPLICITAPPOBJ = 4,
};
// What ITypeComp::Bind found, as its DESCKIND says.
union BINDPTR {
  FUNCDESC* lpfuncdesc;
  VARDESC* lpvardesc;
  ITypeComp* lptcomp;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  virtual HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(std::uint32_t index, VARDESC** desc) = 0;
  virtual HRESULT GetNames(MEMBERID memid, BSTR* names, std::uint32_t maxNames,
                           std::uint32_t* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* flags) = 0;
  virtual HRESULT GetIDsOfNames(OLECHAR** names, std::uint32_t count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID memid, std::uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, std::uint32_t* argError) = 0;
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString,
                                   std::uint32_t* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name,
                              std::uint16_t* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT GetMops(MEMBERID memid, BSTR* mops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  virtual std::uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(std::uint32_t index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  // index -1 is the library itself.
  virtual HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* docString,
                                   std::uint32_t* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT IsName(OLECHAR* name, ULONG hash, BOOL* found) = 0;
  virtual HRESULT FindName(OLECHAR* name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                           std::uint16_t* count) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

 protected:
  ~ITypeLib() = default;
};

// Binds names to the members and types they stand for. A FUNCDESC or VARDESC
// that Bind hands out is released through the ITypeInfo it hands out with it.
struct ITypeComp : IUnknown {
  // `flags` (INVOKE_*; 0: any) says how the name is used. Nothing found:
  // S_OK with DESCKIND_NONE.
  virtual HRESULT Bind(OLECHAR* name, ULONG hash, std::uint16_t flags, ITypeInfo** info,
                       DESCKIND* kind, BINDPTR* bound) = 0;
  // Nothing found: S_OK with *info null.
  virtual HRESULT BindType(OLECHAR* name, ULONG hash, ITypeInfo** info, ITypeComp** comp) = 0;

 protected:
  ~ITypeComp() = default;
};

constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeComp = {0x00020403, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// What a type library is built from. Interfaces are dispatch tables (dual:
// callable directly and through IDispatch); their base is the type whose
// table is the table's base, else IDispatch.
struct EnumMemberDescription {
  std::string_view name;
  std::int32_t value;
};
struct ImplementedInterface {
  std::string_view name;  // a TKIND_DISPATCH type of the same library
  std::int32_t flags;     // IMPLTYPEFLAG_*
};
struct TypeDescription {
  TYPEKIND kind;  // TKIND_DISPATCH, TKIND_ENUM or TKIND_COCLASS
  std::string_view name;
  GUID guid;
  std::string_view docString;
  const DispatchTable* table = nullptr;  // TKIND_DISPATCH; null: no methods
  std::vector<EnumMemberDescription> members;  // TKIND_ENUM
  std::vector<ImplementedInterface> interfaces;  // TKIND_COCLASS
  // TKIND_COCLASS: what ITypeInfo::CreateInstance creates through (permanent);
  // null: the class cannot be created from its type information.
  IClassFactory* factory = nullptr;
};
struct TypeLibraryDescription {
  std::string_view name;
  GUID guid;
  std::uint16_t majorVersion;
  std::uint16_t minorVersion;
  LCID lcid;
  std::string_view helpString;
  std::vector<TypeDescription> types;
};

// The type library of `description`, made once and kept for the life of the
// process (its reference counts never free it). `description` must live as
// long. Parameters of enumeration type refer to the library's enum of that name.
ITypeLib* NewPermanentTypeLibrary(const TypeLibraryDescription& description);

// The type information of the interface or class `guid` of `library`; null
// when it has none. The pointer is not AddRef'ed (the library is permanent).
ITypeInfo* PermanentTypeInfo(ITypeLib* library, const GUID& guid);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_TYPE_INFO_H_
