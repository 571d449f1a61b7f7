/*
 * Serves static type descriptions as ITypeLib and ITypeInfo. A TypeLibrary builds one TypeInfo for
 * each described type, in the same order, so a type's index also serves as its HREFTYPE and leads
 * back to it through the library. Calls on names and members are answered from the dispatch table
 * or the enumeration members of the description. Function and variable descriptors point into
 * storage that the TypeInfo keeps under a mutex until the matching Release call, while attribute
 * structs are plain heap objects that Release deletes.
 */
#include "platform/automation/type_info.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ascii.h"
#include "platform/automation/com_object.h"
#include "platform/automation/type_comp.h"

namespace dovetail {

namespace {

// Enumeration members have identifiers of their own, as type libraries give them.
constexpr MEMBERID kFirstEnumMember = 0x40000000;

// Fills the optional out-texts of GetDocumentation.
void Document(std::string_view nameText, std::string_view doc, BSTR* name, BSTR* docString,
              std::uint32_t* helpContext, BSTR* helpFile) {
  // Each text is a new BSTR for the caller to free. An empty documentation text becomes a null
  // string, while the name is always converted.
  if (name != nullptr) *name = BstrFromUtf8(nameText);
  if (docString != nullptr) *docString = doc.empty() ? nullptr : BstrFromUtf8(doc);
  if (helpContext != nullptr) *helpContext = 0;
  if (helpFile != nullptr) *helpFile = nullptr;
}

class TypeLibrary;

// Describes one type of the library. It keeps a reference to the description and a plain pointer
// to the library, so both must outlive it. Types without a dispatch table, such as enumerations,
// have no functions and refuse name lookup and Invoke.
class TypeInfo final : public Permanent<ITypeInfo> {
 public:
  TypeInfo(TypeLibrary* library, std::uint32_t index, const TypeDescription& type);

  const TypeDescription& type() const { return type_; }

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetTypeComp(ITypeComp** comp) override {
    if (comp == nullptr) return E_POINTER;
    *comp = &comp_;
    return S_OK;
  }
  HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** desc) override;
  HRESULT GetVarDesc(std::uint32_t index, VARDESC** desc) override;
  HRESULT GetNames(MEMBERID memid, BSTR* names, std::uint32_t maxNames,
                   std::uint32_t* count) override;
  HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* ref) override;
  HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* flags) override;
  HRESULT GetIDsOfNames(OLECHAR** names, std::uint32_t count, MEMBERID* ids) override {
    if (type_.table == nullptr) return DISP_E_UNKNOWNNAME;
    return type_.table->GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(void* instance, MEMBERID memid, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO*, std::uint32_t* argError) override {
    if (type_.table == nullptr) return DISP_E_MEMBERNOTFOUND;
    // The cast from void* adjusts nothing, so `instance` must be exactly an IDispatch pointer;
    // another interface pointer of the same object may point elsewhere in it.
    if (instance == nullptr) return E_INVALIDARG;
    return type_.table->Invoke(static_cast<IDispatch*>(instance), memid, flags, params, result,
                               argError);
  }
  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString,
                           std::uint32_t* helpContext, BSTR* helpFile) override;
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, std::uint16_t*) override {
    return TYPE_E_ELEMENTNOTFOUND;  // no module functions
  }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
    if (address != nullptr) *address = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Only a coclass can be created, and one described without a factory reports that it is not
    // registered. `object` is already null on both paths.
    if (type_.kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
    if (type_.factory == nullptr) return REGDB_E_CLASSNOTREG;
    return type_.factory->CreateInstance(outer, riid, object);
  }
  HRESULT GetMops(MEMBERID, BSTR* mops) override {
    if (mops != nullptr) *mops = nullptr;
    return S_OK;
  }
  HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) override;
  // A plain delete is enough, because the attributes point to no other memory. Descriptors do, and
  // go through Take instead.
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  void ReleaseFuncDesc(FUNCDESC* desc) override;
  void ReleaseVarDesc(VARDESC* desc) override;

 private:
  // What a FUNCDESC or VARDESC handed out points into, until it is released.
  struct Storage {
    // A descriptor uses either `func` or `var`, and the address of that member is the key in
    // handedOut_.
    FUNCDESC func{};
    VARDESC var{};
    std::vector<ELEMDESC> params;
    // Runs parallel to `params`: a by-reference parameter's type points at the entry of the same
    // index. Neither vector may grow once those pointers are taken.
    std::vector<TYPEDESC> pointees;
    UniqueVariant value;
  };

  std::uint16_t FunctionCount() const {
    return static_cast<std::uint16_t>(type_.table != nullptr ? type_.table->methods().size() : 0);
  }
  // The type of one parameter; `pointee` receives what a VT_PTR points to.
  TYPEDESC ParamType(const ParamInfo& param, TYPEDESC* pointee) const;
  const DispatchMethod* FindMethod(MEMBERID memid) const {
    return type_.table != nullptr ? type_.table->Find(memid) : nullptr;
  }
  const EnumMemberDescription* FindMember(MEMBERID memid) const {
    // Widening before the subtraction keeps very negative identifiers from overflowing. 0x40000002
    // gives index 2, while MEMBERID_NIL (-1) gives a negative index and so null.
    std::int64_t i = static_cast<std::int64_t>(memid) - kFirstEnumMember;
    if (i < 0 || i >= static_cast<std::int64_t>(type_.members.size())) return nullptr;
    return &type_.members[static_cast<std::size_t>(i)];
  }
  std::unique_ptr<Storage> Take(const void* handedOut);

  TypeLibrary* library_;
  std::uint32_t index_;
  const TypeDescription& type_;
  TypeComp comp_;  // binds the members of this type
  // Guards handedOut_, the only state here that changes after construction.
  std::mutex mutex_;
  std::map<const void*, std::unique_ptr<Storage>> handedOut_;
};

// Owns the TypeInfo objects and answers library-wide lookups. infos_[i] describes d_.types[i];
// several methods use an index found in one list on the other, so the two must stay in step. The
// description is held by reference and must outlive the library.
class TypeLibrary final : public Permanent<ITypeLib> {
 public:
  explicit TypeLibrary(const TypeLibraryDescription& description)
      : Permanent(IID_ITypeLib), d_(description) {
    for (std::uint32_t i = 0; i < d_.types.size(); ++i) {
      // `this` is passed before construction is complete, which works because the TypeInfo
      // constructor only stores the pointer.
      infos_.push_back(std::make_unique<TypeInfo>(this, i, d_.types[i]));
    }
  }

  // The index of the type named `name` (of `kind`), or -1.
  std::int64_t IndexOf(std::string_view name, TYPEKIND kind) const {
    for (std::size_t i = 0; i < d_.types.size(); ++i) {
      // This compares names exactly, for references within the description; searches by callers go
      // through Find, which ignores ASCII case.
      if (d_.types[i].kind == kind && d_.types[i].name == name) return static_cast<std::int64_t>(i);
    }
    return -1;
  }
  std::int64_t IndexOfTable(const DispatchTable* table) const {
    for (std::size_t i = 0; i < d_.types.size(); ++i) {
      // The null check matters: a table without a base passes null here, which would otherwise
      // match the first type that has no table, such as an enumeration.
      if (table != nullptr && d_.types[i].table == table) return static_cast<std::int64_t>(i);
    }
    return -1;
  }
  TypeInfo* Info(std::uint32_t index) const {
    return index < infos_.size() ? infos_[index].get() : nullptr;
  }

  std::uint32_t GetTypeInfoCount() override { return static_cast<std::uint32_t>(infos_.size()); }
  HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** info) override {
    // The pointer is handed out without AddRef, since infos_ owns the object for as long as the
    // library exists.
    if (info == nullptr) return E_POINTER;
    *info = Info(index);
    return *info != nullptr ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetTypeInfoType(std::uint32_t index, TYPEKIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = d_.types[index].kind;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    // The loop does not stop at a match, so if two types shared an identifier the last one would
    // be returned.
    for (std::size_t i = 0; i < d_.types.size(); ++i) {
      if (d_.types[i].guid == guid) *info = infos_[i].get();
    }
    return *info != nullptr ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (attr == nullptr) return E_POINTER;
    *attr = new (std::nothrow) TLIBATTR{d_.guid, d_.lcid, SYS_WIN64, d_.majorVersion,
                                        d_.minorVersion, 0};
    return *attr != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetTypeComp(ITypeComp** comp) override {
    if (comp == nullptr) return E_POINTER;
    *comp = &comp_;
    return S_OK;
  }
  HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* docString,
                           std::uint32_t* helpContext, BSTR* helpFile) override {
    // Index -1 asks for the library itself; other values must be type indexes.
    if (index == -1) {
      Document(d_.name, d_.helpString, name, docString, helpContext, helpFile);
      return S_OK;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= d_.types.size()) {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    const TypeDescription& type = d_.types[static_cast<std::size_t>(index)];
    Document(type.name, type.docString, name, docString, helpContext, helpFile);
    return S_OK;
  }
  HRESULT IsName(OLECHAR* name, ULONG, BOOL* found) override {
    if (name == nullptr || found == nullptr) return E_POINTER;
    // One match is enough to answer, so the limit is 1. Converting the name and collecting matches
    // both allocate and may throw, which must not cross the interface.
    return CatchAtBoundary([&] {
      *found = Find(Utf8FromUtf16(name), 1).empty() ? 0 : 1;
      return S_OK;
    });
  }
  HRESULT FindName(OLECHAR* name, ULONG, ITypeInfo** infos, MEMBERID* ids,
                   std::uint16_t* count) override {
    if (name == nullptr || infos == nullptr || ids == nullptr || count == nullptr) {
      return E_INVALIDARG;
    }
    return CatchAtBoundary([&] {
      // `count` is the capacity of both arrays on the way in and the number of entries filled on
      // the way out, so it must be read before it is overwritten.
      std::vector<NameFound> found = Find(Utf8FromUtf16(name), *count);
      for (std::size_t i = 0; i < found.size(); ++i) {
        infos[i] = infos_[found[i].index].get();
        ids[i] = found[i].memid;
      }
      *count = static_cast<std::uint16_t>(found.size());
      return S_OK;
    });
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

 private:
  struct NameFound {
    std::uint32_t index;  // of the type
    MEMBERID memid;       // MEMBERID_NIL: the type's own name
  };
  // Up to `limit` types whose name, or one of whose own members' names, is
  // `name` without regard to case, in library order.
  std::vector<NameFound> Find(std::string_view name, std::size_t limit) const {
    std::vector<NameFound> found;
    auto add = [&](std::uint32_t index, std::string_view held, MEMBERID memid) {
      // The limit counts matches rather than types: a type whose own name and one member both
      // match takes two places.
      if (found.size() < limit && EqualsIgnoringAsciiCase(held, name)) {
        found.push_back({index, memid});
      }
    };
    for (std::uint32_t i = 0; i < d_.types.size(); ++i) {
      const TypeDescription& type = d_.types[i];
      add(i, type.name, MEMBERID_NIL);
      if (type.table != nullptr) {
        for (const DispatchMethod& method : type.table->methods()) add(i, method.name, method.id);
      }
      for (std::size_t k = 0; k < type.members.size(); ++k) {
        // The identifier is made from the position, so the third member gets 0x40000002, which
        // FindMember turns back into 2. Reordering the members of a description therefore changes
        // their identifiers.
        add(i, type.members[k].name, kFirstEnumMember + static_cast<MEMBERID>(k));
      }
    }
    return found;
  }

  const TypeLibraryDescription& d_;
  std::vector<std::unique_ptr<TypeInfo>> infos_;
  TypeComp comp_{this, nullptr};  // binds the enumeration constants
};

TypeInfo::TypeInfo(TypeLibrary* library, std::uint32_t index, const TypeDescription& type)
    : Permanent(IID_ITypeInfo), library_(library), index_(index), type_(type),
      comp_(library, this) {}

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** attr) {
  if (attr == nullptr) return E_POINTER;
  // The braces zero the struct, so fields not set below read as 0.
  auto* a = new (std::nothrow) TYPEATTR{};
  *attr = a;
  if (a == nullptr) return E_OUTOFMEMORY;
  a->guid = type_.guid;
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->typekind = type_.kind;
  a->cFuncs = FunctionCount();
  a->cVars = static_cast<std::uint16_t>(type_.members.size());
  a->cbAlignment = alignof(void*);
  a->cbSizeInstance = sizeof(void*);
  if (type_.kind == TKIND_DISPATCH) {
    // The comparison yields 0 or 1: a base interface is counted only if this library describes it.
    // GetRefTypeOfImplType makes the same lookup, so a count of 1 goes with a reference that
    // resolves.
    a->cImplTypes = type_.table != nullptr && library_->IndexOfTable(type_.table->base()) >= 0;
    a->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION;
    // IUnknown and IDispatch take the first seven slots.
    a->cbSizeVft = static_cast<std::uint16_t>((7 + a->cFuncs) * sizeof(void*));
  } else if (type_.kind == TKIND_COCLASS) {
    a->cImplTypes = static_cast<std::uint16_t>(type_.interfaces.size());
    a->wTypeFlags = TYPEFLAG_FCANCREATE;
  }
  return S_OK;
}

TYPEDESC TypeInfo::ParamType(const ParamInfo& param, TYPEDESC* pointee) const {
  TYPEDESC base{};
  base.vt = param.vt & ~VT_BYREF;
  // A parameter naming an enumeration refers to it by library index. If the library has no
  // enumeration of that name, the parameter keeps its plain variant type.
  std::int64_t enumIndex = param.enumName.empty() ? -1 : library_->IndexOf(param.enumName, TKIND_ENUM);
  if (enumIndex >= 0) {
    base.vt = VT_USERDEFINED;
    base.hreftype = static_cast<HREFTYPE>(enumIndex);
  }
  // By reference, the type becomes a pointer to the base type: VT_BYREF | VT_I4 turns into VT_PTR
  // leading to VT_I4. The base is written to `pointee`, which must live as long as the returned
  // descriptor; GetFuncDesc passes an entry of the descriptor's storage.
  if ((param.vt & VT_BYREF) == 0) return base;
  *pointee = base;
  TYPEDESC pointer{};
  pointer.vt = VT_PTR;
  pointer.lptdesc = pointee;
  return pointer;
}

HRESULT TypeInfo::GetFuncDesc(std::uint32_t index, FUNCDESC** desc) {
  if (desc == nullptr) return E_POINTER;
  *desc = nullptr;
  if (index >= FunctionCount()) return TYPE_E_ELEMENTNOTFOUND;
  const DispatchMethod& method = type_.table->methods()[index];
  auto storage = std::make_unique<Storage>();
  // Both vectors get their final size before the loop, because the descriptor keeps pointers into
  // them.
  storage->params.resize(method.params.size());
  storage->pointees.resize(method.params.size());
  for (std::size_t i = 0; i < method.params.size(); ++i) {
    const ParamInfo& param = method.params[i];
    ELEMDESC& e = storage->params[i];
    e.tdesc = ParamType(param, &storage->pointees[i]);
    switch (param.declared.dir) {
      case ParamDir::kIn:
        // The optional flag is given to pure input parameters only; the other directions ignore
        // `optional`.
        e.paramdesc.wParamFlags = PARAMFLAG_FIN | (param.declared.optional ? PARAMFLAG_FOPT : 0);
        break;
      case ParamDir::kOut:
        e.paramdesc.wParamFlags = PARAMFLAG_FOUT;
        break;
      case ParamDir::kInOut:
        e.paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT;
        break;
      case ParamDir::kRetVal:
        e.paramdesc.wParamFlags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
        break;
    }
  }
  FUNCDESC& f = storage->func;
  f.memid = method.id;
  f.lprgelemdescParam = storage->params.empty() ? nullptr : storage->params.data();
  f.funckind = FUNC_DISPATCH;
  // Every function is described as a method, never as a property accessor, so TypeComp matches a
  // property read through its special case for methods.
  f.invkind = INVOKE_FUNC;
  f.callconv = CC_STDCALL;
  f.cParams = static_cast<std::int16_t>(method.params.size());
  // Seven slots come before the first function: with 8-byte pointers, index 0 gives offset 56 and
  // index 2 gives 72.
  f.oVft = static_cast<std::int16_t>((7 + index) * sizeof(void*));
  f.elemdescFunc.tdesc.vt = VT_HRESULT;
  *desc = &f;
  // The descriptor is built without the lock, which covers only the map insertion. Moving the
  // unique_ptr does not move the Storage, so `f` and the pointers inside it stay valid.
  std::lock_guard<std::mutex> guard(mutex_);
  handedOut_[&f] = std::move(storage);
  return S_OK;
}

HRESULT TypeInfo::GetVarDesc(std::uint32_t index, VARDESC** desc) {
  if (desc == nullptr) return E_POINTER;
  *desc = nullptr;
  if (index >= type_.members.size()) return TYPE_E_ELEMENTNOTFOUND;
  auto storage = std::make_unique<Storage>();
  *storage->value.get() = MakeI4Variant(type_.members[index].value);
  VARDESC& v = storage->var;
  // The same numbering as in Find, so this identifier works in GetNames and GetDocumentation.
  v.memid = kFirstEnumMember + static_cast<MEMBERID>(index);
  // Points at the variant inside the storage, so the value is gone once the descriptor is
  // released.
  v.lpvarValue = storage->value.get();
  v.elemdescVar.tdesc.vt = VT_I4;
  v.varkind = VAR_CONST;
  *desc = &v;
  std::lock_guard<std::mutex> guard(mutex_);
  handedOut_[&v] = std::move(storage);
  return S_OK;
}

std::unique_ptr<TypeInfo::Storage> TypeInfo::Take(const void* handedOut) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = handedOut_.find(handedOut);
  // A pointer that is not in the map, null included, yields nothing, so releasing it has no
  // effect.
  if (it == handedOut_.end()) return nullptr;
  std::unique_ptr<Storage> storage = std::move(it->second);
  handedOut_.erase(it);
  // The caller destroys the storage, after the lock has been let go.
  return storage;
}

// Dropping the returned pointer frees the descriptor with its parameter types.
void TypeInfo::ReleaseFuncDesc(FUNCDESC* desc) { Take(desc); }
void TypeInfo::ReleaseVarDesc(VARDESC* desc) { Take(desc); }

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* names, std::uint32_t maxNames,
                           std::uint32_t* count) {
  if (names == nullptr || count == nullptr) return E_POINTER;
  *count = 0;
  std::vector<std::string_view> found;
  if (const DispatchMethod* method = FindMethod(memid)) {
    found.push_back(method->name);
    // Parameter names follow the method name in declaration order, so names[0] is the member
    // itself.
    for (const ParamInfo& param : method->params) found.push_back(param.declared.name);
  } else if (const EnumMemberDescription* member = FindMember(memid)) {
    found.push_back(member->name);
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  for (std::string_view name : found) {
    // Extra names are cut off without an error: a method with three parameters and maxNames 2
    // yields the method name and the first parameter, and `count` is 2. The strings are the
    // caller's to free.
    if (*count == maxNames) break;
    names[(*count)++] = BstrFromUtf8(name);
  }
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* ref) {
  if (ref == nullptr) return E_POINTER;
  std::int64_t found = -1;
  if (type_.kind == TKIND_DISPATCH && index == 0 && type_.table != nullptr) {
    // A dispatch interface has at most one implemented type, the one whose table is the base of
    // its own. A base outside this library is not found and ends in the error below.
    found = library_->IndexOfTable(type_.table->base());
  } else if (type_.kind == TKIND_COCLASS && index < type_.interfaces.size()) {
    // A coclass lists its interfaces by name, and only a dispatch interface of that exact name
    // counts.
    found = library_->IndexOf(type_.interfaces[index].name, TKIND_DISPATCH);
  }
  if (found < 0) return TYPE_E_ELEMENTNOTFOUND;
  *ref = static_cast<HREFTYPE>(found);
  return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(std::uint32_t index, std::int32_t* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = 0;
  // Other kinds accept index 0 with no flags, even when they have no implemented type.
  if (type_.kind != TKIND_COCLASS) return index == 0 ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  if (index >= type_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
  *flags = type_.interfaces[index].flags;
  return S_OK;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString,
                                   std::uint32_t* helpContext, BSTR* helpFile) {
  // The identifier MEMBERID_NIL means the type itself and is tested before any member lookup.
  if (memid == MEMBERID_NIL) {
    Document(type_.name, type_.docString, name, docString, helpContext, helpFile);
  } else if (const DispatchMethod* method = FindMethod(memid)) {
    Document(method->name, method->help, name, docString, helpContext, helpFile);
  } else if (const EnumMemberDescription* member = FindMember(memid)) {
    // Enumeration members carry no help text, so their documentation string comes out null.
    Document(member->name, {}, name, docString, helpContext, helpFile);
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  // The reference is a type index as given out by ParamType and GetRefTypeOfImplType. An index
  // past the end yields null and the error.
  if (info == nullptr) return E_POINTER;
  *info = library_->Info(ref);
  return *info != nullptr ? S_OK : TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) {
  // Both outputs are optional, and the library pointer is passed without AddRef.
  if (lib != nullptr) *lib = library_;
  if (index != nullptr) *index = index_;
  return S_OK;
}

}  // namespace

// The library refers to `description` without copying it, so the description must stay in place
// and unchanged as long as the library is used. Nothing in this code deletes the result.
ITypeLib* NewPermanentTypeLibrary(const TypeLibraryDescription& description) {
  return new TypeLibrary(description);
}

ITypeInfo* PermanentTypeInfo(ITypeLib* library, const GUID& guid) {
  ITypeInfo* info = nullptr;
  // A null library is accepted and gives null, as does an identifier it does not have. The result
  // remains the library's own object, with no reference added.
  if (library == nullptr || FAILED(library->GetTypeInfoOfGuid(guid, &info))) return nullptr;
  return info;
}

}  // namespace dovetail
