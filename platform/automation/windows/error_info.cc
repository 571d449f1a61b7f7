// The calling thread's error information through oleaut32 (SetErrorInfo and
// GetErrorInfo), where callers that use the interfaces directly find it too.
#include "platform/automation/error_info.h"

namespace dovetail {

void PublishErrorInfo(std::string_view source, std::string_view description) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return;
  UniqueBstr sourceText(source), descriptionText(description);
  create->SetGUID(GUID_NULL);
  create->SetSource(sourceText.get());
  create->SetDescription(descriptionText.get());
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
}

void ClearErrorInfo() { SetErrorInfo(0, nullptr); }

bool TakeErrorInfo(std::string* source, std::string* description) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return false;
  UniqueBstr sourceText, descriptionText;
  info->GetSource(sourceText.Out());
  info->GetDescription(descriptionText.Out());
  info->Release();
  *source = sourceText.Utf8();
  *description = descriptionText.Utf8();
  return true;
}

}  // namespace dovetail
