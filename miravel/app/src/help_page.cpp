// The player's help page "Miravelhelp.htm" (miravel/app/help), compiled in and written where it is installed.
#include <string_view>

#include "compat/kernel/file.h"
#include "miravel/app/demo.h"
#include "miravel/app/device.h"

namespace miravel::app::demo {
namespace {

const unsigned char kHelpPage[] = {
#include "Miravelhelp_htm.inc"
};

}  // namespace

bool writeHelp(const CString& directory) {
  device::makeDirectory(directory.Str());
  return orv::kernel::saveFile(directory + kHelpFile,
                               std::string_view(reinterpret_cast<const char*>(kHelpPage), sizeof kHelpPage), nullptr);
}

}  // namespace miravel::app::demo
