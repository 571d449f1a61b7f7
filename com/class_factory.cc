/*
 * Provides the shared class factory for SourceControl objects, built on first use.
 */
#include "com/class_factory.h"

#include "core/source_control.h"

namespace dovetail {

StaticClassFactory& SourceControlFactory() {
  static StaticClassFactory factory(&CreateAndQuery<SourceControl>);
  return factory;
}

}  // namespace dovetail
