#include "compat/helpviewer/helpviewer.h"

#include "compat/ui/host.h"
#include "compat/ui/ui.h"

namespace orv::helpviewer {

bool show(const std::u16string& page) {
  PROCESS_INFORMATION pi{};
  return CreateProcess(kProgram, page.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi) != FALSE;
}

std::vector<std::u16string> pagesShown() {
  std::vector<std::u16string> pages;
  for (const auto& r : orv::ui::processStartLog())
    if (r.program == kProgram) pages.push_back(r.commandLine);
  return pages;
}

}  // namespace orv::helpviewer
