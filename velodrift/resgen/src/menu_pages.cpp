// The menu pages' text: each page file of the GUI folder and the manual's pages. The game gives each
// page its behaviour in its page table (velodrift/game/src/page_table.cpp).
#include "menu_pages.h"

#include <algorithm>
#include <string>

namespace velodrift::resgen {

namespace {

// A button sprite line: name, container, place and size, label, and the button's pictures.
std::string buttonLine(const std::string& name, const std::string& scene, int x, int y, int w, int h,
                       const std::string& label, const std::string& picture = "button", const std::string& index = "") {
  // The picture's base name gives two file names: "bike" becomes bike.bmp and bike_bright.bmp. An
  // empty index leaves the whole index key out. The label goes in as it stands, with nothing
  // escaped.
  return name + " = type:Sprite, container:" + scene + ", x:" + std::to_string(x) + ", y:" + std::to_string(y) +
         ", width:" + std::to_string(w) + ", height:" + std::to_string(h) + ", texture:" + picture +
         ".bmp, bright:" + picture + "_bright.bmp, GUIType:button, text:" + label +
         ", textAlignment:CENTER, textColor:(255;255;255)" + (index.empty() ? "" : ", index:" + index) + "\n";
}

// A visible text without GUIType. An empty text still writes its text key with no value, as the
// track name and the scoreboard cells do. `extra` follows the colour directly, so it must bring
// its own leading ", ".
std::string textLine(const std::string& name, const std::string& scene, int x, int y, int w, int h,
                     const std::string& text, const std::string& colour = "(255;255;255)",
                     const std::string& extra = "") {
  return name + " = type:Sprite, container:" + scene + ", x:" + std::to_string(x) + ", y:" + std::to_string(y) +
         ", width:" + std::to_string(w) + ", height:" + std::to_string(h) + ", text:" + text + ", textColor:" + colour +
         extra + "\n";
}

// A check box of an option group, persistent, with its label beside it (`labelWidth` wide).
std::string optionLine(const std::string& name, const std::string& scene, const std::string& group, int x, int y,
                       bool on, const std::string& label, int labelWidth = 52) {
  // Returns two lines, the box and a text named after it with "Label" added. The label starts 19
  // to the right: the box's 16 and a gap of 3. So rdoMusicOn at 8, 274 has its label at 27, 277,
  // ending at 79, just before the next box at 84. `on` sets only this box's status; the group's
  // own "selected" is written elsewhere and has to agree with it.
  return name + " = type:Sprite, container:" + scene + ", x:" + std::to_string(x) + ", y:" + std::to_string(y) +
         ", width:16, height:16, texture:box.bmp, bright:box_on.bmp, GUIType:checkbox, group:" + group +
         ", persistent:1, status:" + (on ? "1" : "0") + "\n" +
         textLine(name + "Label", scene, x + 19, y + 3, labelWidth, 12, label);
}

// The frame shared by the manual's pages. `links` is pasted between the body and the quit button,
// so it must hold whole lines, with their line ends. The body ends at y 240 and the button starts
// at 288, which leaves room for two links 18 high, at 250 and 268.
std::string manualPage(const std::string& title, const std::string& body, const std::string& links) {
  return "# The manual, kept in manual.zip.\n"
         "page = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgColor:(250;246;230)\n" +
         textLine("heading", "page", 8, 8, 224, 20, title, "(40;40;120)", ", textWeight:700") +
         "keys = type:Sprite, container:page, x:136, y:34, texture:manual\\keys.bmp\n" +
         textLine("body", "page", 8, 90, 224, 150, body, "(20;20;20)") + links +
         buttonLine("btnQuitManual", "page", 60, 288, 120, 24, "Leave the manual", "button", "Q");
}

// The container is always "page", the scene that manualPage declares, so these lines belong only
// in its `links`.
std::string linkLine(const std::string& name, int y, const std::string& text, const std::string& target) {
  return name + " = type:Sprite, container:page, x:8, y:" + std::to_string(y) + ", width:120, height:18, text:" + text +
         ", textColor:(20;40;200), GUIType:hyperlink, href:" + target + "\n";
}

}  // namespace

// The title and the subtitle span the screen's 240 and are centred by textAlignment, while the
// button is centred by its place: 60 + 120 + 60.
std::string coverPage() {
  return "# The cover: the first page of a start by the user.\n"
         "cover = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgTexture:cover.jpg\n" +
         textLine("title", "cover", 0, 40, 240, 30, "VELODRIFT", "(255;220;40)",
                  ", textSize:28, textWeight:900, textAlignment:CENTER") +
         textLine("subtitle", "cover", 0, 74, 240, 16, "motorbike racing", "(255;255;255)", ", textAlignment:CENTER") +
         buttonLine("btnEnterIntro", "cover", 60, 262, 120, 30, "Tap to start", "button", "1");
}

// The 3D scene and the menu take the same 240 by 320 area; the menu has no background of its own,
// unlike the full-screen scenes of the cover and the settings. The lower three buttons are 72 wide
// with gaps of 4, from 8 to 232, so a longer label has little room to grow.
std::string introPage() {
  return "# The intro: choose the kind of bike; a wireframe bike crosses toward the viewer.\n"
         "sceneVehicle = type:Scene3D, x:0, y:0, width:240, height:320, bkgColor:(0;0;0), ambient:(120;120;120)\n"
         "menu = type:SceneSprite, x:0, y:0, width:240, height:320\n" +
         textLine("heading", "menu", 0, 12, 240, 20, "Choose your bike", "(255;255;255)",
                  ", textAlignment:CENTER, textWeight:700") +
         buttonLine("cmdEnterGameSuperbike", "menu", 10, 214, 105, 32, "Superbike", "bike", "1") +
         buttonLine("cmdEnterGameMotocross", "menu", 125, 214, 105, 32, "Motocross", "bike", "2") +
         buttonLine("cmdGSetting", "menu", 8, 262, 72, 24, "Settings", "button", "3") +
         buttonLine("cmdManual", "menu", 84, 262, 72, 24, "Manual", "button", "4") +
         buttonLine("cmdQuitGame", "menu", 160, 262, 72, 24, "Quit", "button", "5") +
         "titleMusic = type:WaveSound, src:titleMusic.wav\n";
}

// The screen is split by height: the track takes 0 to 100, the bike 100 to 220, and the name,
// music and page buttons the rest. The menu scene lies over the whole of it, so its arrows and
// names can sit on top of both views. The track and painting names start empty.
std::string mainMenuPage() {
  std::string page =
      "# The main menu: track and bike, the rider's name and the music. The choices are kept per kind.\n"
      "SB_sceneSelected = 0\n"
      "SB_vehicleSelected = 0\n"
      "CB_sceneSelected = 0\n"
      "CB_vehicleSelected = 0\n"
      "musicSwitch = GUIType:checkboxGroup, selected:0\n"
      "intro_Ring = intro:Flat and fast\n"
      "intro_Hills = intro:Climbs and drops\n"
      "intro_Dunes = intro:Sand and jumps\n"
      "trackScene = type:Scene2D, x:0, y:0, width:240, height:100, bkgColor:(0;0;0)\n"
      "RectTrack = type:Group2D, container:trackScene, scale:1.8, texture:track_none.jpg\n"
      "sceneVehicle = type:Scene3D, x:0, y:100, width:240, height:120, bkgColor:(20;24;40), ambient:(110;110;110)\n"
      "vehicleLight = type:Light, container:sceneVehicle, dir:(-0.5;-1;0.7), color:(255;255;255)\n"
      "menu = type:SceneSprite, x:0, y:0, width:240, height:320\n" +
      textLine("txtTrackName", "menu", 30, 80, 180, 20, "", "(255;255;0)", ", textAlignment:CENTER") +
      buttonLine("cmdLastTrack", "menu", 4, 38, 24, 24, "<") +
      buttonLine("cmdNextTrack", "menu", 212, 38, 24, 24, ">") +
      buttonLine("cmdLastVehicle", "menu", 4, 148, 24, 24, "<") +
      buttonLine("cmdNextVehicle", "menu", 212, 148, 24, 24, ">") +
      textLine("txtPaintingName", "menu", 40, 202, 160, 16, "", "(255;255;255)", ", textAlignment:CENTER");
  // A swatch per painting colour: the letter after "cmdVehicle" picks the painting of that colour.
  const struct {
    const char* letter;
    // Written with semicolons, the form the page text uses, because commas part the keys of a
    // line.
    const char* colour;
  } swatches[] = {{"R", "(200;30;30)"}, {"B", "(30;70;200)"}, {"O", "(230;120;30)"}, {"G", "(40;160;60)"}};
  // Swatches start near the left edge, at y 104, just inside the top of the bike's view.
  int x = 6;
  for (const auto& s : swatches) {
    // The std::string is needed here: two plain character pointers can't be joined with +. The
    // lines come out as cmdVehicleR, cmdVehicleB, cmdVehicleO and cmdVehicleG.
    page += std::string("cmdVehicle") + s.letter + " = type:Sprite, container:menu, x:" + std::to_string(x) +
            ", y:104, width:14, height:14, color:" + s.colour + ", frame:(255;255;255), GUIType:button\n";
    // The swatch's width of 14 and a gap of 4, giving places 6, 24, 42 and 60.
    x += 18;
  }
  // The OK button and the edit field start with visible:0, so the page opens with only the name
  // and its Name button. OK has its own place at x 194, right of Name, which ends at 190. Music is
  // the first option and is on, matching musicSwitch's selected:0 above.
  page +=
      textLine("txtPlayerName", "menu", 8, 228, 120, 16, "Player") +
      buttonLine("cmdChangeName", "menu", 130, 224, 60, 22, "Name", "button", "N") +
      "cmdEditNameOK = type:Sprite, container:menu, x:194, y:224, width:40, height:22, texture:button.bmp, "
      "bright:button_bright.bmp, GUIType:button, text:OK, textAlignment:CENTER, textColor:(255;255;255), visible:0\n"
      "nameEditor = type:SceneAWT\n"
      "editName = type:AWTComponent, container:nameEditor, AWTType:EDIT, x:8, y:250, width:182, height:20, id:1000, "
      "fontSize:12, visible:0\n" +
      optionLine("rdoMusicOn", "menu", "musicSwitch", 8, 274, true, "Music") +
      optionLine("rdoMusicOff", "menu", "musicSwitch", 84, 274, false, "Silence") +
      buttonLine("btnEnterIntro", "menu", 8, 294, 72, 22, "Back") +
      buttonLine("btnToPlaying", "menu", 160, 294, 72, 22, "Play", "button", "P");
  return page;
}

// The two large buttons share the "race" pictures. All three buttons are 160 wide at x 40, which
// centres them on a screen 240 wide.
std::string playingMenuPage() {
  return "# The playing menu: race, or watch an exercise race.\n"
         "page = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgTexture:playing.jpg\n" +
         textLine("heading", "page", 0, 40, 240, 24, "Ready?", "(255;255;255)",
                  ", textAlignment:CENTER, textWeight:700") +
         buttonLine("cmdRace", "page", 40, 110, 160, 40, "Race", "race", "1") +
         buttonLine("cmdExercise", "page", 40, 170, 160, 40, "Exercise", "race", "2") +
         buttonLine("cmdBackToMainMenu", "page", 40, 250, 160, 28, "Back", "button", "3");
}

// The prompt picture takes the upper 200 and the page scene the lower 120. The page's own lines
// keep within that height: the buttons run from 50 to 80.
std::string backPage() {
  return "# Leaving: play again or exit.\n"
         "promptScene = type:Scene2D, x:0, y:0, width:240, height:200, bkgColor:(0;0;0)\n"
         "rectPrompt = type:Group2D, container:promptScene, scale:1.9, texture:prompt.jpg\n"
         "page = type:SceneSprite, x:0, y:200, width:240, height:120, bkgColor:(10;10;30)\n" +
         textLine("heading", "page", 0, 8, 240, 20, "Thanks for playing", "(255;255;255)", ", textAlignment:CENTER") +
         buttonLine("cmdRestartGame", "page", 20, 50, 95, 30, "Play again", "button", "1") +
         buttonLine("cmdExit", "page", 125, 50, 95, 30, "Exit", "button", "2") +
         "titleMusic = type:WaveSound, src:titleMusic.wav\n";
}

// The track's name is written twice: trackSD in black, one to the right and one down, comes before
// the yellow one and serves as its shadow. Both start empty, so whatever fills one must give the
// other the same text.
std::string scoreboardPage() {
  // The race just run has a heading of its own above the best five, where it shows again when it is
  // among them.
  std::string page =
      "# The scoreboard of one track: the race just run (row -1) and the five best.\n"
      "scoreboardScene = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgTexture:scoreboard.jpg\n" +
      textLine("trackSD", "scoreboardScene", 21, 11, 200, 20, "", "(0;0;0)", ", textWeight:700") +
      textLine("track", "scoreboardScene", 20, 10, 200, 20, "", "(255;220;0)", ", textWeight:700") +
      textLine("txtFPS", "scoreboardScene", 20, 34, 200, 14, "") +
      textLine("headingLast", "scoreboardScene", 6, 48, 228, 12, "Your last race", "(255;220;0)") +
      textLine("headingBest", "scoreboardScene", 6, 96, 228, 12, "The five best on this track", "(255;220;0)");
  // Row -1 is the race just run; rows 0 to 4 are the best five, in order.
  for (int row = -1; row <= 4; ++row) {
    // The best rows lie at 110, 144, 178, 212 and 246. The score cell is 30 high, so the last one
    // ends at 276, above the button at 282. The row at 62 likewise ends at 92, before the second
    // heading at 96.
    const int y = row < 0 ? 62 : 110 + row * 34;
    // The sign stays in the name, so the first row's cells are racer-1, score-1 and date-1.
    const std::string n = std::to_string(row);
    const std::string colour = row < 0 ? "(255;255;0)" : "(255;255;255)";
    page += textLine("racer" + n, "scoreboardScene", 6, y, 90, 14, "", colour) +
            textLine("score" + n, "scoreboardScene", 98, y, 74, 30, "", colour) +
            textLine("date" + n, "scoreboardScene", 172, y, 66, 14, "", colour);
  }
  page += buttonLine("btnEnterIntro", "scoreboardScene", 60, 282, 120, 26, "Continue", "button", "1") +
          "scoreboard = type:WaveSound, src:scoreboard.wav\n";
  return page;
}

// A setting's default is given twice: as "selected" in the group lines just below and as
// `selected` in the table further down, which sets the boxes' status. The two must agree;
// windowSize has 3 in both, the option optFull. A new group needs both entries.
std::string settingsPage() {
  std::string page =
      "# The settings: each option group's \"selected\" is the setting, kept in this file.\n"
      "soundEffect = GUIType:checkboxGroup, selected:0\n"
      "orientation = GUIType:checkboxGroup, selected:0\n"
      "renderingQuality = GUIType:checkboxGroup, selected:0\n"
      "windowSize = GUIType:checkboxGroup, selected:3\n"
      "trackDecor = GUIType:checkboxGroup, selected:0\n"
      "strSensitivity = GUIType:checkboxGroup, selected:1\n"
      "page = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgColor:(24;32;48)\n" +
      textLine("heading", "page", 0, 6, 240, 18, "Settings", "(255;255;255)", ", textAlignment:CENTER, textWeight:700");
  // An option's place in its group's row: evenly spaced in the option's order, its index (its
  // "selected"), unless places are given. The race view's whole screen ("Full", the view a fresh game
  // starts in) is the group's fourth option, so that the three insets keep the values a settings file
  // already holds, and is shown first, the largest view; its four share the row by their labels' widths.
  struct Group {
    // Must be the name of one of the group lines above, since the option boxes refer to it in
    // their group key.
    const char* key;
    const char* title;
    // Unused entries are null, and the first null ends the row.
    const char* names[4];
    // Parallel to `names`: an option without a label would hand a null pointer to a std::string.
    const char* labels[4];
    int selected;
    // All zero when left as {}, which means even spacing. Otherwise the x of each option, in the
    // order of `names`.
    int places[4];
  };
  const Group groups[] = {
      {"soundEffect", "Sound effects", {"rdoSoundOn", "rdoSoundOff"}, {"On", "Off"}, 0, {}},
      {"orientation", "Orientation", {"optUpright", "optSideways"}, {"Upright", "Sideways"}, 0, {}},
      {"renderingQuality", "Rendering", {"optFine", "optFast"}, {"Fine", "Fast"}, 0, {}},
      {"windowSize",
       "Race view",
       {"optLarge", "optMedium", "optSmall", "optFull"},
       {"Large", "Medium", "Small", "Full"},
       3,
       {58, 114, 180, 8}},
      {"trackDecor", "Side walls", {"optWalls", "optOpen"}, {"Walls", "Open"}, 0, {}},
      {"strSensitivity", "Steering", {"optGentle", "optNormal", "optQuick"}, {"Gentle", "Normal", "Quick"}, 1, {}},
  };
  // Six groups 40 apart start at 30, the last at 230; its boxes end at 260, clear of the buttons
  // at 290.
  int y = 30;
  for (const Group& g : groups) {
    page += textLine(std::string("title_") + g.key, "page", 8, y, 224, 12, g.title, "(255;220;0)");
    // The first place alone decides, so a group with places can't put its first option at x 0.
    const bool placed = g.places[0] != 0;
    for (int i = 0; i < 4 && g.names[i]; ++i) {
      // Even spacing gives 8, 84 and 160. A fourth option would start at 236 and run off the
      // screen, so a group of four needs places.
      const int x = placed ? g.places[i] : 8 + i * 76;
      // The places don't rise with the index, so the nearest larger one is searched for instead of
      // taking the next entry. Small at 180 finds none and keeps 240; Full at 8 finds Large at 58.
      int next = 240;  // where the label's room ends: the next box to the right, or the screen's edge
      for (int k = 0; placed && k < 4; ++k)
        if (g.places[k] > x) next = std::min(next, g.places[k]);
      // The 21 is the label's offset of 19 and a gap of 2 before the next box. Large, at 58 with
      // Medium at 114, gets 114 - 58 - 21 = 35; Full gets 29.
      page +=
          optionLine(g.names[i], "page", g.key, x, y + 14, i == g.selected, g.labels[i], placed ? next - x - 21 : 52);
    }
    y += 40;
  }
  page += buttonLine("btnEnterIntro", "page", 8, 290, 100, 24, "Back", "button", "B") +
          buttonLine("cmdRestartGame", "page", 132, 290, 100, 24, "Restart", "button", "R");
  return page;
}

// --- The manual ---

std::string manualIndexPage() {
  // The doubled backslash puts a backslash and an n into the page text; a real line end would cut
  // the body's line in two.
  return manualPage("Velodrift manual",
                    "Race a superbike or a motocross bike against three rivals.\\nTwo laps, five check points a lap.",
                    linkLine("linkControls", 250, "Controls", "manual\\controls.properties") +
                        linkLine("linkMenus", 268, "Menus", "manual\\menus.properties"));
}

std::string manualControlsPage() {
  // A colon parts key from value in these lines, so the text has ^c where a colon would stand.
  return manualPage(
      "Controls", "Left^c throttle\\nRight^c brake\\nUp and down^c steer\\nF1 to F8^c camera views\\nTab^c frame rate",
      linkLine("linkIndex", 268, "Contents", "manual\\index.properties"));
}

// The link back to the contents sits at 268, the same place as on the controls page.
std::string manualMenusPage() {
  return manualPage("Menus",
                    "Choose the kind of bike on the intro page, then the track and the painting.\\nExercise shows a "
                    "race the bike rides by itself.",
                    linkLine("linkIndex", 268, "Contents", "manual\\index.properties"));
}

}  // namespace velodrift::resgen
