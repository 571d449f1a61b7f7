// The class library of the terminal progress window: registered as the
// progress window's class by `dovetail register`, it draws on standard error.
// Its entry points are its only exported symbols.
#include <unistd.h>

#include "platform/automation/com_object.h"
#include "platform/ui/terminal_progress.h"

namespace dovetail {
namespace {

HRESULT CreateOnStandardError(REFIID riid, void** object) {
  return CreateTerminalProgress(STDERR_FILENO, riid, object);
}

StaticClassFactory factory(&CreateOnStandardError);

}  // namespace
}  // namespace dovetail

DOVETAIL_EXPORT_CLASS_OBJECT(factory, CLSID_TerminalProgress)
