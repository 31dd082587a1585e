// The plug-in's module instance, with its resources registered under it.
#include "resources.h"

namespace dockwyn {

HINSTANCE moduleInstance() {
  static const HINSTANCE instance = [] {
    HINSTANCE self = orv::kernel::moduleOfAddress(kResources);
    orv::kernel::registerResources(self, kResources, kResourceCount);
    return self;
  }();
  return instance;
}

}  // namespace dockwyn
