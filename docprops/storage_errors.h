// Result codes of structured storage, with their standard values.
#ifndef DOVETAIL_DOCPROPS_STORAGE_ERRORS_H_
#define DOVETAIL_DOCPROPS_STORAGE_ERRORS_H_

#include "platform/automation/hresult.h"

namespace dovetail {

// Failure codes only: each value has its top bit set, so FAILED is true for it. The bits below
// hold facility 3, the storage facility, and the low 16 bits the specific error. For example
// 0x80030005 is facility 3 with code 5, the Win32 access-denied code.
constexpr HRESULT STG_E_FILENOTFOUND = MakeHresult(0x80030002);
constexpr HRESULT STG_E_ACCESSDENIED = MakeHresult(0x80030005);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = MakeHresult(0x80030008);
constexpr HRESULT STG_E_WRITEFAULT = MakeHresult(0x8003001D);
constexpr HRESULT STG_E_READFAULT = MakeHresult(0x8003001E);
constexpr HRESULT STG_E_SHAREVIOLATION = MakeHresult(0x80030020);
constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHresult(0x80030057);
constexpr HRESULT STG_E_MEDIUMFULL = MakeHresult(0x80030070);
constexpr HRESULT STG_E_INVALIDHEADER = MakeHresult(0x800300FB);
constexpr HRESULT STG_E_INVALIDNAME = MakeHresult(0x800300FC);
constexpr HRESULT STG_E_DOCFILECORRUPT = MakeHresult(0x80030109);

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_STORAGE_ERRORS_H_
