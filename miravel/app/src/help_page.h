// The player's help page "Miravelhelp.htm" (miravel/app/help), compiled into the program.
#pragma once

#include <string_view>

namespace miravel::app::demo {

// The page's bytes as committed.
std::string_view helpPage();

}  // namespace miravel::app::demo
