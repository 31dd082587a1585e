#include "window_internal.h"
namespace orv::ui {
Face start_face() { return Face::Headless; }
Face current_face() { return Face::Headless; }
bool window_screenshot(std::vector<std::uint32_t>*, std::string* e) { *e = "no window"; return false; }
void stop_face() {}
void mark_screen_changed() {}
}
