// Installing the viewer: starts of the help viewer open its window instead of only being recorded.
#include "compat/helpviewer/helpviewer.h"

#include "compat/ui/host.h"
#include "viewer.h"

namespace orv::helpviewer {
namespace {

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether a started program is the viewer: its file name, in any case, with or without a folder.
bool isViewer(const std::u16string& program) {
  const std::size_t slash = program.find_last_of(u"\\/");
  const std::u16string name = slash == std::u16string::npos ? program : program.substr(slash + 1);
  const std::u16string viewer = kProgram;
  if (name.size() != viewer.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lowerAscii(name[i]) != lowerAscii(viewer[i])) return false;
  return true;
}

}  // namespace

void installViewer(const std::u16string& helpFolder) {
  orv::ui::setProcessLauncher([helpFolder](const std::u16string& program, const std::u16string& commandLine) {
    return !isViewer(program) || openViewer(commandLine, helpFolder) != nullptr;
  });
}

}  // namespace orv::helpviewer
