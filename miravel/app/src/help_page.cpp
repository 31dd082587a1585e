// The player's help page "Miravelhelp.htm" (miravel/app/help), compiled in.
#include "help_page.h"

namespace miravel::app::demo {
namespace {

const unsigned char kHelpPage[] = {
#include "Miravelhelp_htm.inc"
};

}  // namespace

std::string_view helpPage() { return {reinterpret_cast<const char*>(kHelpPage), sizeof kHelpPage}; }

}  // namespace miravel::app::demo
