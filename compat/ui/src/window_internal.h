// Inner view of windows shared by the window manager, the controls, the dialogs and the faces.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"

namespace orv::ui {

struct WindowData {
  HWND handle = nullptr;
  std::u16string className;
  UINT classStyle = 0;
  WNDPROC proc = nullptr;
  HBRUSH background = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string text;
  DWORD thread = 0;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  int id = 0;
  RECT rect{0, 0, 0, 0};  // in the parent's client coordinates (screen for top-level windows)
  LONG_PTR userData = 0;
  std::vector<LONG_PTR> extra;
  std::vector<HWND> children;  // creation order; the last is on top
  HFONT font = nullptr;
  bool destroyed = false;
  bool needsPaint = false;
  bool eraseBackground = false;
  RECT update{0, 0, 0, 0};
  bool minimized = false;
  bool sizeEventPending = false;
  std::map<int, UINT> hotKeys;
  std::shared_ptr<void> control;  // state of a built-in control or dialog
};

// The seven WM_CTLCOLOR* messages, by which a control asks its parent for its colours.
inline bool is_ctl_color_message(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

DWORD current_thread_id();
std::mutex& window_mutex();
WindowData* find_window_locked(HWND hwnd);
// The window's data (stays valid for the life of the process; check `destroyed`).
WindowData* window_data(HWND hwnd);
std::shared_ptr<void>& window_control_data(HWND hwnd);
std::vector<HWND> child_windows(HWND parent);
HWND top_window_at(int x, int y);
void repaint_all();
void uncover(const RECT& screenRect);
void register_builtin_classes();
void wake_all_queues();
bool run_idle_hook();
bool idle_hook_on_this_thread();
bool answer_open_message_box(int answer);
HWND open_drop_list();
void close_drop_list();
// Closes the menu shown above a command bar, if one is; false when none was open.
bool close_open_menu();
bool has_pending_input();
DWORD ms_until_next_timer();
bool route_hot_key(UINT vk, bool down);
// When the program's last shown top-level window was minimised, the window face minimises its window
// too; headless there is nothing to do.
void face_minimize();
bool any_top_level_shown();
// A person brings a minimised program back (its window restored by the desktop, or a tap or key on the
// screen that shows nothing of it): when no top-level window is shown, the one minimised last gets
// WM_SYSCOMMAND SC_RESTORE, as from a task bar. True when it was asked.
bool bring_back_minimized();
void set_cursor_pos(int x, int y);
bool take_message_box_answer(int* answer);
void log_message_box(const MessageBoxRecord& r);

}  // namespace orv::ui
