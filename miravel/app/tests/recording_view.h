// A PlayerView that keeps the list box and status text and records everything else.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "miravel/app/device.h"
#include "miravel/app/player.h"

// Lets a test drive the player without a window, by scripting the answers beforehand and reading
// the effects afterwards. Timer, display, dialog and shutdown requests go through note() into one
// ordered log, so their relative order can be checked. Message boxes, spoken text and song-name
// changes go to lists of their own, which hold no order against that log. Answers come from public
// fields the test fills in before the player asks.
class RecordingView : public PlayerView {
 public:
  void ListReset() override {
    lines.clear();
    // An index kept from the old list could point past the end of the new one.
    selection = -1;
  }
  void ListAdd(const CString& line) override { lines.push_back(line); }
  int ListCount() const override { return static_cast<int>(lines.size()); }
  // at() throws std::out_of_range for a bad index, including -1 when nothing is selected.
  CString ListLine(int i) const override { return lines.at(i); }
  int ListSelection() const override { return selection; }
  // With three lines, 2 is kept and 3 becomes -1; passing -1 clears the selection.
  void ListSelect(int i) override { selection = i < ListCount() ? i : -1; }
  void SetStatus(const CString& text) override { status = text; }
  CString Status() const override { return status; }
  void Repaint() override { ++repaints; }
  void StartTimer(UINT id, UINT ms) override { note("timer " + std::to_string(id) + " " + std::to_string(ms)); }
  void StopTimer(UINT id) override { note("kill " + std::to_string(id)); }
  void MessageBox(const CString& text, const CString&) override {
    boxes.push_back(miravel::app::device::toUtf8(text.Str()));
  }
  bool CheckShuffleItem(bool checked) override {
    note(std::string("check shuffle ") + (checked ? "on" : "off"));
    return hasToolsMenu;
  }
  void StartHelp(LPCTSTR page) override { note("help " + miravel::app::device::toUtf8(page)); }
  bool DisplayPowerSupported() override { return powerSupported; }
  void SetDisplayPower(bool on) override { note(std::string("display ") + (on ? "on" : "off")); }
  void PostQuit() override { note("quit"); }
  void Say(const CString& text) override { said.push_back(miravel::app::device::toUtf8(text.Str())); }
  CString Listen() override {
    if (heard.empty()) return CString();
    // Copied out first, because erase() invalidates a reference to the front element.
    CString h = heard.front();
    heard.erase(heard.begin());
    return h;
  }
  void RemoveSongNames(const CStringArray& names) override { removed.push_back(textsOf(names)); }
  void AddSongNames(const CStringArray& names) override { added.push_back(textsOf(names)); }
  bool RecoUninitialize() override {
    note("reco uninit");
    return true;
  }
  bool SpeechUninitialize() override {
    note("speech uninit");
    return true;
  }

  void SetVoiceAnnotation(const CString& annotation) override { voice = annotation; }
  // The menu commands' dialogs, played by the test.
  INT_PTR RunPlaylistDialog(PlaylistDialogRun& run) override {
    note("playlist dialog");
    // Without a handler the dialog counts as cancelled and run stays untouched.
    return playlistDialog ? playlistDialog(run) : IDCANCEL;
  }
  INT_PTR RunOptionsDialog(CSettings& settings) override {
    note("options dialog");
    return optionsDialog ? optionsDialog(settings) : IDCANCEL;
  }
  INT_PTR RunAboutDialog(const CString& directory) override {
    note("about " + miravel::app::device::toUtf8(directory.Str()));
    return IDOK;
  }
  INT_PTR RunCommandListDialog(int& choice) override {
    // Logs the choice passed in, before a scripted one replaces it.
    note("command list, choice " + std::to_string(choice));
    // An exhausted script cancels and leaves choice as the caller set it.
    if (commandList.empty()) return IDCANCEL;
    // Taken by value, since pop_front() destroys the entry.
    auto [result, chosen] = commandList.front();
    commandList.pop_front();
    choice = chosen;
    return result;
  }

  void note(const std::string& line) { events.push_back(line); }
  std::vector<std::string> listLines() const {
    std::vector<std::string> out;
    for (const CString& l : lines) out.push_back(miravel::app::device::toUtf8(l.Str()));
    return out;
  }
  static std::vector<std::string> textsOf(const CStringArray& names) {
    std::vector<std::string> out;
    for (const CString& n : names) out.push_back(miravel::app::device::toUtf8(n.Str()));
    return out;
  }

  std::vector<CString> lines;
  int selection = -1;
  CString status;
  int repaints = 0;
  bool hasToolsMenu = true;
  bool powerSupported = true;
  std::vector<std::string> boxes, said, events;
  std::vector<CString> heard;
  std::vector<std::vector<std::string>> removed, added;  // the names of each call
  CString voice;
  std::function<INT_PTR(PlaylistDialogRun&)> playlistDialog;
  std::function<INT_PTR(CSettings&)> optionsDialog;
  // Each run uses up one entry from the front, whereas the two handlers above answer every run.
  std::deque<std::pair<INT_PTR, int>> commandList;  // result and choice of each run
};
