/*
 * Builds the factory on first call and returns that same object afterwards.
 */
#include "com/class_factory.h"

#include "com/source_control.h"

namespace dovetail {

StaticClassFactory& SourceControlFactory() {
  static StaticClassFactory factory(&CreateAndQuery<SourceControl>);
  return factory;
}

}  // namespace dovetail
