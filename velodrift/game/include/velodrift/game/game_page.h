// The menu page: every screen of velodrift but the race is a page file of the GUI folder loaded into
// this one canvas. It reads the instance's "ARG:" argument and shows the first page or starts the
// race, lists the tracks and paintings of the chosen vehicle kind, shows the chosen track and bike,
// keeps the player's name, animates the pages that move, fills the scoreboard and carries out the
// command of every element tapped.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "compat/base/types.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/transition.h"
#include "velodrift/engine/window.h"
#include "velodrift/game/arguments.h"

namespace velodrift::engine {
class Group3D;
class Sprite;
}  // namespace velodrift::engine

namespace velodrift::game {
class GameFrame;

// The menu pages, one row each in GamePage::kPageTable.
enum class MenuPage { Cover, Intro, MainMenu, PlayingMenu, Back, Scoreboard, Settings, Manual };

class GamePage : public velodrift::engine::Canvas,
                 public velodrift::engine::MouseListener,
                 public velodrift::engine::CommandListener {
 public:
  // The id of the name editor, a native control of the main menu page.
  static constexpr int kNameEditorId = 1000;
  static constexpr int kStylusRelease = 514;  // WM_LBUTTONUP
  static constexpr int kLostFocus = 512;      // EN_KILLFOCUS

  // argument: the text after "ARG:" (copied), or null.
  explicit GamePage(LPCWSTR argument);
  ~GamePage() override;

  void onCreate() override;
  void onDestroy() override;
  void update(float dt) override;
  void onFpsReport(float dt) override;
  void onPageLoaded() override;
  void onPageUnload() override;
  // Black first, then the scenes: where no scene draws a background (a label's old text, a button
  // hidden since), nothing of an earlier frame stays on the screen.
  void renderScenes() override;

  void onMouse(velodrift::engine::Window* window, UINT message, WPARAM keys, int x, int y) override;
  void onCommand(velodrift::engine::Window* window, int notifyCode, int controlId, HWND control) override;
  // The command of the element released under the stylus.
  void onStylus(UINT message);

  // The tracks and paintings of a vehicle kind, each sorted.
  void listChoices(int kind);
  // The names of the files that match, cut at their first ".", sorted.
  static std::vector<std::u16string> listFiles(LPCWSTR pattern);
  void showTrack(int i);
  void showVehicle(int i);
  void showPainting(int i);

  // One row of the page table: a menu page, its page file in the GUI folder (the page shown is the
  // one loaded from exactly that file name; the resource generator writes its text:
  // velodrift/resgen/src/menu_pages.cpp), the elements without which the page is a dead end
  // (names separated by blanks: a file that lacks one is damaged), and what the page does when it has
  // been loaded, before another page replaces it, each frame and at each frame-rate report (null:
  // nothing).
  struct PageRow {
    MenuPage page;
    LPCWSTR file;
    LPCWSTR needs;
    void (GamePage::*loaded)();
    void (GamePage::*unload)();
    void (GamePage::*update)(float dt);
    void (GamePage::*fpsReport)();
  };
  // Every menu page, each file once.
  static const std::vector<PageRow> kPageTable;
  // The page file of a menu page.
  static LPCWSTR pageFile(MenuPage page);

  // Page loads of the game: from the GUI folder, replacing the page shown. True when the page was loaded
  // (a page the engine refuses leaves the page shown, and its one box says why).
  bool loadGamePage(LPCWSTR fileName);
  // Goes to the page as a command does: `leaving` (the command's stopping, fading and letting go of
  // textures and sounds) runs once the engine holds the page, just before the page shown goes, so that a
  // page refused at its reading leaves the page shown whole, nothing of it stopped or freed. True when the
  // page was loaded.
  bool leaveFor(LPCWSTR fileName, const std::function<void()>& leaving);
  // Whether the page file can be shown: it reads, its scenes can be drawn (Canvas::pageBeyondBounds),
  // and it has every element its row needs. When not,
  // one box (over the frame) says which file and what to do, and false.
  bool pageUsable(LPCWSTR fileName);
  bool loadGamePage(MenuPage page) { return loadGamePage(pageFile(page)); }

  std::u16string argument;
  bool hasArgument;
  GameFrame* frame = nullptr;
  velodrift::engine::ColorFadeTransition* fade = nullptr;
  std::vector<std::u16string> paintings;
  std::vector<std::u16string> tracks;
  int vehicleIndex = 0;
  int trackIndex = 0;
  BYTE vehicleMissing = 0;
  BYTE trackMissing = 0;
  std::u16string playerName;  // at most 32 characters
  float fps = -1.0f;
  std::u16string scoreTrack;
  float phase1 = 0.0f;
  float phase2 = 0.0f;
  BYTE blink = 0;

 private:
  // The row of the page shown when it has that handler; null when it has none, or the page is none of
  // the table's.
  template <typename Handler>
  const PageRow* rowWith(Handler PageRow::*handler) const;

  // The pages' own behaviour, named in the page table.
  void mainMenuLoaded();
  void mainMenuUnload();
  void mainMenuUpdate(float dt);
  void backUpdate(float dt);
  void introLoaded();
  void introUpdate(float dt);
  void fillScoreboard();
  void playingMenuBlink();

  void dispatch();
  void showIntroBike();
  void hideNameEditor();
  void takeEditorName();
  void stepChoice(bool track, int step);
  void selectPaintingByLetter(LPCWSTR elementName);
  // The texture leaves the page's cache unless another element of the page still shows it.
  void releaseTexture(velodrift::engine::Texture* texture);
  bool textureInUse(const velodrift::engine::Texture* texture) const;
  void stopSounds();
  void leavePage();
  velodrift::engine::Group3D* vehicleNode() const;
  int kindKey(LPCWSTR what) const;
  LPCWSTR vehicleFolder() const { return vehicleFolder_.c_str(); }

  std::u16string vehicleFolder_;
  std::function<void()> leaving_;  // what leaveFor runs when the engine unloads the page shown
};

}  // namespace velodrift::game
