// The game's resources: menu pages with their pictures and sounds, the manual, the vehicles and the
// tracks' page files and panoramas.
#include "velodrift/resgen/game_tree.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "drawing.h"
#include "mesh_shapes.h"
#include "race_tree.h"
#include "velodrift/resgen/files.h"
#include "velodrift/resgen/model3ds.h"

namespace velodrift::resgen {

namespace {

constexpr double kPi = 3.14159265358979;

// --- Pictures ---

void disc(Picture& p, double cx, double cy, double r, std::uint32_t colour) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) p.at(x, y) = colour;
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, double t) {
  auto ch = [&](int shift) {
    const double va = (a >> shift) & 0xFF, vb = (b >> shift) & 0xFF;
    return static_cast<int>(va + (vb - va) * t + 0.5);
  };
  return rgb(ch(16), ch(8), ch(0));
}

void gradient(Picture& p, int y0, int y1, std::uint32_t top, std::uint32_t bottom) {
  for (int y = y0; y < y1 && y < p.height; ++y)
    p.fill(0, y, p.width, 1, mix(top, bottom, y1 > y0 + 1 ? double(y - y0) / (y1 - y0 - 1) : 0.0));
}

// The cover: an evening sky, a low sun, hills and a road running to the horizon.
Picture coverPicture() {
  Picture p(240, 320);
  gradient(p, 0, 170, rgb(20, 30, 90), rgb(250, 150, 60));
  disc(p, 170, 150, 28, rgb(255, 220, 120));
  for (int x = 0; x < 240; ++x) {
    const int hill = 150 + static_cast<int>(12 * std::sin(x * 0.04) + 6 * std::sin(x * 0.11));
    p.fill(x, hill, 1, 320 - hill, rgb(40, 70, 40));
  }
  for (int y = 170; y < 320; ++y) {
    const double t = (y - 170) / 150.0;
    const int half = static_cast<int>(6 + t * 110);
    p.fill(120 - half, y, 2 * half, 1, rgb(60, 60, 66));
    if ((y / 12) % 2 == 0) p.fill(119, y, 2 + static_cast<int>(t * 4), 1, rgb(240, 240, 240));
  }
  return p;
}

// A painting: the kind's colour with a stripe and a number plate.
Picture painting(std::uint32_t colour, std::uint32_t stripe, int number) {
  Picture p(256, 256, colour);
  p.fill(0, 100, 256, 24, stripe);
  p.fill(0, 130, 256, 6, shade(stripe, -40));
  disc(p, 128, 60, 34, rgb(250, 250, 250));
  // The number in blocks of a seven-segment figure.
  static const int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  const int bits = kSegments[number % 10];
  const int x = 116, y = 36, w = 24, h = 22, t = 5;
  const std::uint32_t ink = rgb(20, 20, 20);
  if (bits & 0x01) p.fill(x, y, w, t, ink);
  if (bits & 0x02) p.fill(x + w - t, y, t, h, ink);
  if (bits & 0x04) p.fill(x + w - t, y + h, t, h, ink);
  if (bits & 0x08) p.fill(x, y + 2 * h - t, w, t, ink);
  if (bits & 0x10) p.fill(x, y + h, t, h, ink);
  if (bits & 0x20) p.fill(x, y, t, h, ink);
  if (bits & 0x40) p.fill(x, y + h - t / 2, w, t, ink);
  for (int k = 0; k < 256; k += 32) p.fill(k, 200, 16, 56, shade(colour, -25));
  return p;
}

// A wheel: tyre, rim and spokes; blurred, the spokes melt into a grey disc.
Picture wheel(bool blurred, bool knobbly) {
  Picture p(64, 64, 0);
  disc(p, 31.5, 31.5, 31, rgb(25, 25, 25));
  disc(p, 31.5, 31.5, 22, rgb(170, 170, 180));
  disc(p, 31.5, 31.5, 19, blurred ? rgb(110, 110, 120) : rgb(40, 40, 45));
  if (!blurred) {
    for (int s = 0; s < 6; ++s) {
      const double a = s * kPi / 3;
      for (int r = 4; r < 20; ++r) {
        const int x = 31 + static_cast<int>(r * std::cos(a)), y = 31 + static_cast<int>(r * std::sin(a));
        p.fill(x - 1, y - 1, 3, 3, rgb(200, 200, 210));
      }
    }
  }
  if (knobbly)
    for (int k = 0; k < 24; ++k) {
      const double a = k * kPi / 12;
      p.fill(31 + static_cast<int>(28 * std::cos(a)) - 1, 31 + static_cast<int>(28 * std::sin(a)) - 1, 3, 3,
             blurred ? rgb(45, 45, 45) : rgb(70, 70, 70));
    }
  disc(p, 31.5, 31.5, 4, rgb(220, 220, 220));
  return p;
}

// The opacity of a round wheel: white where it is.
Picture wheelMask() {
  Picture p(64, 64, 0);
  disc(p, 31.5, 31.5, 31, rgb(255, 255, 255));
  return p;
}

// The reflection map: a sky over a horizon over the ground, 256 x 256.
Picture reflectionMap() {
  Picture p(256, 256);
  gradient(p, 0, 120, rgb(90, 140, 230), rgb(230, 240, 255));
  gradient(p, 120, 256, rgb(120, 110, 90), rgb(40, 40, 40));
  return p;
}

// A soft round spot (white in the middle), for the shadow and the fume puffs.
Picture softSpot(int w, int h, double rx, double ry, double ox) {
  Picture p(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x - (w - 1) / 2.0 - ox) / rx, dy = (y - (h - 1) / 2.0) / ry;
      const double d = std::sqrt(dx * dx + dy * dy);
      const int v = d >= 1.0 ? 0 : static_cast<int>(255 * (1.0 - d * d));
      p.at(x, y) = rgb(v, v, v);
    }
  return p;
}

// A stripe pattern that scrolls vertically behind the last page's prompt.
Picture promptPattern() {
  Picture p(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) p.at(x, y) = ((x + y) / 16) % 2 ? rgb(30, 40, 110) : rgb(20, 90, 160);
  return p;
}

// A page's backdrop: a plain gradient with a chequered band.
Picture backdrop(std::uint32_t top, std::uint32_t bottom) {
  Picture p(240, 320);
  gradient(p, 0, 320, top, bottom);
  for (int x = 0; x < 240; x += 8)
    for (int row = 0; row < 2; ++row) p.fill(x, 300 + row * 8, 8, 8, ((x / 8 + row) % 2) ? rgb(240, 240, 240) : 0);
  return p;
}

// Keys of the handheld, for the manual: a pad and an action button.
Picture keysPicture() {
  Picture p(96, 48, rgb(230, 226, 210));
  p.fill(8, 18, 36, 12, rgb(60, 60, 60));
  p.fill(20, 6, 12, 36, rgb(60, 60, 60));
  disc(p, 72, 24, 10, rgb(190, 40, 40));
  return p;
}

// --- Models ---

// A wheel: a drum about the x axis with its two faces, the picture on the faces.
Mesh3DS wheelMesh(const std::string& name, Vec3 centre, float radius, float halfWidth, int sides) {
  Mesh3DS mesh;
  mesh.name = name;
  mesh.material = "wheel";
  auto at = [&](float side, double a) {
    mesh.vertices.push_back({centre[0] + side, centre[1] + radius * static_cast<float>(std::sin(a)),
                             centre[2] + radius * static_cast<float>(std::cos(a))});
    mesh.uvs.push_back({0.5f + 0.5f * static_cast<float>(std::cos(a)), 0.5f + 0.5f * static_cast<float>(std::sin(a))});
    return static_cast<std::uint16_t>(mesh.vertices.size() - 1);
  };
  for (float side : {-halfWidth, halfWidth}) {
    mesh.vertices.push_back({centre[0] + side, centre[1], centre[2]});
    mesh.uvs.push_back({0.5f, 0.5f});
    const auto hub = static_cast<std::uint16_t>(mesh.vertices.size() - 1);
    std::uint16_t first = 0, previous = 0;
    for (int s = 0; s <= sides; ++s) {
      const std::uint16_t v = s < sides ? at(side, 2 * kPi * s / sides) : first;
      if (s == 0) first = v;
      if (s > 0) addFace(mesh, hub, previous, v, {side, 0.0f, 0.0f});
      previous = v;
    }
  }
  // The tread joins the rims.
  const int rim = sides + 1;
  for (int s = 0; s < sides; ++s) {
    const auto a0 = static_cast<std::uint16_t>(1 + s), a1 = static_cast<std::uint16_t>(1 + (s + 1) % sides);
    const auto b0 = static_cast<std::uint16_t>(rim + 1 + s), b1 = static_cast<std::uint16_t>(rim + 1 + (s + 1) % sides);
    const double mid = 2 * kPi * (s + 0.5) / sides;
    const Vec3 out{0.0f, static_cast<float>(std::sin(mid)), static_cast<float>(std::cos(mid))};
    addFace(mesh, a0, a1, b1, out);
    addFace(mesh, a0, b1, b0, out);
  }
  return mesh;
}

// A bike with its rider: the meshes and materials the menus and the race name. Engine space: x to
// the right, y up, z forward. The far model has the body, one rider and the wheels, more coarsely.
std::string bikeModel(bool cross, bool far) {
  Model3DS model;
  Material3DS body;
  body.name = "body";
  body.diffuse = Colour3DS{cross ? rgb(230, 120, 30) : rgb(200, 30, 30), false};
  body.shininessStrength = Percentage::whole(60);
  Material3DS racer;
  racer.name = "racer";
  racer.diffuse = Colour3DS{rgb(40, 60, 160), false};
  Material3DS wheelMaterial;
  wheelMaterial.name = "wheel";
  wheelMaterial.diffuse = Colour3DS{rgb(30, 30, 30), false};
  model.materials = {body, racer, wheelMaterial};

  const float lift = cross ? 0.15f : 0.0f;  // a motocross bike stands higher
  model.meshes.push_back(box("body", "body", {0.0f, 0.55f + lift, 0.0f}, {0.22f, 0.22f, 0.75f}));
  if (!far) {
    // The tank joins the body mesh: the race finds one mesh "body".
    const Mesh3DS tank = box("tank", "body", {0.0f, 0.85f + lift, 0.25f}, {0.18f, 0.12f, 0.3f});
    Mesh3DS& main = model.meshes[0];
    const auto offset = static_cast<std::uint16_t>(main.vertices.size());
    main.vertices.insert(main.vertices.end(), tank.vertices.begin(), tank.vertices.end());
    main.uvs.insert(main.uvs.end(), tank.uvs.begin(), tank.uvs.end());
    for (const auto& f : tank.faces)
      main.faces.push_back({static_cast<std::uint16_t>(f[0] + offset), static_cast<std::uint16_t>(f[1] + offset),
                            static_cast<std::uint16_t>(f[2] + offset)});
  }
  // The rider's poses: racer (crouched), leaning left and right, standing, in the air and high in it.
  struct Pose {
    const char* name;
    float x, y, z, lean;
  };
  const Pose poses[] = {{"racer", 0.0f, 1.1f, -0.1f, 0.0f},      {"racer_l", -0.12f, 1.05f, -0.1f, -0.3f},
                        {"racer_r", 0.12f, 1.05f, -0.1f, 0.3f},  {"racer_std", 0.0f, 1.3f, -0.15f, 0.0f},
                        {"racer_air", 0.0f, 1.2f, -0.05f, 0.0f}, {"racer_airh", 0.0f, 1.4f, 0.0f, 0.0f}};
  for (const Pose& pose : poses) {
    if (far && std::string(pose.name) != "racer") continue;
    Mesh3DS torso = box(pose.name, "racer", {pose.x, pose.y + lift, pose.z}, {0.2f, 0.3f, 0.18f});
    // Leaning: the top of the torso moves sideways.
    for (auto& v : torso.vertices)
      if (v[1] > pose.y + lift) v[0] += pose.lean;
    model.meshes.push_back(torso);
  }
  const float radius = cross ? 0.42f : 0.36f;
  const int sides = far ? 6 : 12;
  model.meshes.push_back(wheelMesh("fwheel", {0.0f, radius, 0.85f}, radius, 0.08f, sides));
  model.meshes.push_back(wheelMesh("rwheel", {0.0f, radius, -0.85f}, radius, 0.09f, sides));
  return write3ds(model);
}

// --- Pages ---

// A button sprite line: name, container, place and size, label, and the button's pictures.
std::string buttonLine(const std::string& name, const std::string& scene, int x, int y, int w, int h,
                       const std::string& label, const std::string& picture = "button", const std::string& index = "") {
  return name + " = type:Sprite, container:" + scene + ", x:" + std::to_string(x) + ", y:" + std::to_string(y) +
         ", width:" + std::to_string(w) + ", height:" + std::to_string(h) + ", texture:" + picture +
         ".bmp, bright:" + picture + "_bright.bmp, GUIType:button, text:" + label +
         ", textAlignment:CENTER, textColor:(255;255;255)" + (index.empty() ? "" : ", index:" + index) + "\n";
}

std::string textLine(const std::string& name, const std::string& scene, int x, int y, int w, int h,
                     const std::string& text, const std::string& colour = "(255;255;255)",
                     const std::string& extra = "") {
  return name + " = type:Sprite, container:" + scene + ", x:" + std::to_string(x) + ", y:" + std::to_string(y) +
         ", width:" + std::to_string(w) + ", height:" + std::to_string(h) + ", text:" + text + ", textColor:" + colour +
         extra + "\n";
}

// A check box of an option group, persistent, with its label beside it.
std::string optionLine(const std::string& name, const std::string& scene, const std::string& group, int x, int y,
                       bool on, const std::string& label) {
  return name + " = type:Sprite, container:" + scene + ", x:" + std::to_string(x) + ", y:" + std::to_string(y) +
         ", width:16, height:16, texture:box.bmp, bright:box_on.bmp, GUIType:checkbox, group:" + group +
         ", persistent:1, status:" + (on ? "1" : "0") + "\n" +
         textLine(name + "Label", scene, x + 19, y + 3, 52, 12, label);
}

std::string coverPage() {
  return "# The cover: the first page of a start by the user.\n"
         "cover = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgTexture:cover.jpg\n" +
         textLine("title", "cover", 0, 40, 240, 30, "VELODRIFT", "(255;220;40)",
                  ", textSize:28, textWeight:900, textAlignment:CENTER") +
         textLine("subtitle", "cover", 0, 74, 240, 16, "motorbike racing", "(255;255;255)", ", textAlignment:CENTER") +
         buttonLine("btnEnterIntro", "cover", 60, 262, 120, 30, "Tap to start", "button", "1");
}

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
    const char* colour;
  } swatches[] = {{"R", "(200;30;30)"}, {"B", "(30;70;200)"}, {"O", "(230;120;30)"}, {"G", "(40;160;60)"}};
  int x = 6;
  for (const auto& s : swatches) {
    page += std::string("cmdVehicle") + s.letter + " = type:Sprite, container:menu, x:" + std::to_string(x) +
            ", y:104, width:14, height:14, color:" + s.colour + ", frame:(255;255;255), GUIType:button\n";
    x += 18;
  }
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

std::string playingMenuPage() {
  return "# The playing menu: race, or watch an exercise race.\n"
         "page = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgTexture:playing.jpg\n" +
         textLine("heading", "page", 0, 40, 240, 24, "Ready?", "(255;255;255)",
                  ", textAlignment:CENTER, textWeight:700") +
         buttonLine("cmdRace", "page", 40, 110, 160, 40, "Race", "race", "1") +
         buttonLine("cmdExercise", "page", 40, 170, 160, 40, "Exercise", "race", "2") +
         buttonLine("cmdBackToMainMenu", "page", 40, 250, 160, 28, "Back", "button", "3");
}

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

std::string scoreboardPage() {
  std::string page =
      "# The scoreboard of one track: the race just run (row -1) and the five best.\n"
      "scoreboardScene = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgTexture:scoreboard.jpg\n" +
      textLine("trackSD", "scoreboardScene", 21, 11, 200, 20, "", "(0;0;0)", ", textWeight:700") +
      textLine("track", "scoreboardScene", 20, 10, 200, 20, "", "(255;220;0)", ", textWeight:700") +
      textLine("txtFPS", "scoreboardScene", 20, 34, 200, 14, "");
  for (int row = -1; row <= 4; ++row) {
    const int y = 58 + (row + 1) * 36;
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

std::string settingsPage() {
  std::string page =
      "# The settings: each option group's \"selected\" is the setting, kept in this file.\n"
      "soundEffect = GUIType:checkboxGroup, selected:0\n"
      "orientation = GUIType:checkboxGroup, selected:0\n"
      "renderingQuality = GUIType:checkboxGroup, selected:0\n"
      "windowSize = GUIType:checkboxGroup\n"
      "trackDecor = GUIType:checkboxGroup, selected:0\n"
      "strSensitivity = GUIType:checkboxGroup, selected:1\n"
      "page = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgColor:(24;32;48)\n" +
      textLine("heading", "page", 0, 6, 240, 18, "Settings", "(255;255;255)", ", textAlignment:CENTER, textWeight:700");
  struct Group {
    const char* key;
    const char* title;
    const char* names[3];
    const char* labels[3];
    int selected;
  };
  const Group groups[] = {
      {"soundEffect", "Sound effects", {"rdoSoundOn", "rdoSoundOff", nullptr}, {"On", "Off", nullptr}, 0},
      {"orientation", "Orientation", {"optUpright", "optSideways", nullptr}, {"Upright", "Sideways", nullptr}, 0},
      {"renderingQuality", "Rendering", {"optFine", "optFast", nullptr}, {"Fine", "Fast", nullptr}, 0},
      {"windowSize", "Race view", {"optLarge", "optMedium", "optSmall"}, {"Large", "Medium", "Small"}, -1},
      {"trackDecor", "Side walls", {"optWalls", "optOpen", nullptr}, {"Walls", "Open", nullptr}, 0},
      {"strSensitivity", "Steering", {"optGentle", "optNormal", "optQuick"}, {"Gentle", "Normal", "Quick"}, 1},
  };
  int y = 30;
  for (const Group& g : groups) {
    page += textLine(std::string("title_") + g.key, "page", 8, y, 224, 12, g.title, "(255;220;0)");
    for (int i = 0; i < 3 && g.names[i]; ++i)
      page += optionLine(g.names[i], "page", g.key, 8 + i * 76, y + 14, i == g.selected, g.labels[i]);
    y += 40;
  }
  page += buttonLine("btnEnterIntro", "page", 8, 290, 100, 24, "Back", "button", "B") +
          buttonLine("cmdRestartGame", "page", 132, 290, 100, 24, "Restart", "button", "R");
  return page;
}

std::string manualPage(const std::string& title, const std::string& body, const std::string& links) {
  return "# The manual, kept in manual.zip.\n"
         "page = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgColor:(250;246;230)\n" +
         textLine("heading", "page", 8, 8, 224, 20, title, "(40;40;120)", ", textWeight:700") +
         "keys = type:Sprite, container:page, x:136, y:34, texture:manual\\keys.bmp\n" +
         textLine("body", "page", 8, 90, 224, 150, body, "(20;20;20)") + links +
         buttonLine("btnQuitManual", "page", 60, 288, 120, 24, "Leave the manual", "button", "Q");
}

std::string linkLine(const std::string& name, int y, const std::string& text, const std::string& target) {
  return name + " = type:Sprite, container:page, x:8, y:" + std::to_string(y) + ", width:120, height:18, text:" + text +
         ", textColor:(20;40;200), GUIType:hyperlink, href:" + target + "\n";
}

}  // namespace

std::vector<GameFile> gameFiles(std::uint32_t seed) {
  Random random(seed);
  std::vector<GameFile> files;
  auto add = [&](const std::string& path, std::string data, const std::string& archive = "") {
    files.push_back(GameFile{path, std::move(data), archive});
  };
  // Menu pages.
  add("GUI/cover.properties", coverPage());
  add("GUI/intro.properties", introPage());
  add("GUI/MainMenu.properties", mainMenuPage());
  add("GUI/PlayingMenu.properties", playingMenuPage());
  add("GUI/back.properties", backPage());
  add("GUI/scoreboard.properties", scoreboardPage());
  add("GUI/gsetting.properties", settingsPage());
  add("GUI/cover.jpg", jpegFile(coverPicture(), 85));
  add("GUI/playing.jpg", jpegFile(backdrop(rgb(20, 60, 30), rgb(5, 20, 10)), 85));
  add("GUI/scoreboard.jpg", jpegFile(backdrop(rgb(20, 20, 60), rgb(5, 5, 20)), 85));
  add("GUI/track_none.jpg", jpegFile(Picture(256, 64, rgb(30, 30, 30)), 85));
  add("GUI/prompt.jpg", jpegFile(promptPattern(), 85));
  const std::map<std::string, std::uint32_t> faces = {
      {"button", rgb(50, 70, 150)}, {"bike", rgb(120, 30, 30)}, {"race", rgb(30, 110, 40)}};
  for (const auto& [name, face] : faces) {
    add("GUI/" + name + ".bmp", bmpFile(button(face)));
    add("GUI/" + name + "_bright.bmp", bmpFile(button(shade(face, 90))));
  }
  add("GUI/box.bmp", bmpFile(checkBox(false)));
  add("GUI/box_on.bmp", bmpFile(checkBox(true)));
  // A little tune and a fanfare.
  std::vector<Tone> tune;
  for (double hz : {392.0, 440.0, 494.0, 587.0, 494.0, 440.0, 392.0, 330.0}) tune.push_back(Tone{hz, hz, 0.25, 0.35});
  add("GUI/titleMusic.wav", wavFile(tune, 11025));
  add("GUI/scoreboard.wav",
      wavFile({Tone{523, 523, 0.15, 0.4}, Tone{659, 659, 0.15, 0.4}, Tone{784, 784, 0.3, 0.4}}, 11025));
  // The manual.
  const std::string manual = "GUI/manual.zip";
  add("GUI/manual/index.properties",
      manualPage("Velodrift manual",
                 "Race a superbike or a motocross bike against three rivals.\\nTwo laps, five check points a lap.",
                 linkLine("linkControls", 250, "Controls", "manual\\controls.properties") +
                     linkLine("linkMenus", 268, "Menus", "manual\\menus.properties")),
      manual);
  add("GUI/manual/controls.properties",
      manualPage("Controls",
                 "Left^c throttle\\nRight^c brake\\nUp and down^c steer\\nF1 to F8^c camera views\\nTab^c frame rate",
                 linkLine("linkIndex", 268, "Contents", "manual\\index.properties")),
      manual);
  add("GUI/manual/menus.properties",
      manualPage("Menus",
                 "Choose the kind of bike on the intro page, then the track and the painting.\\nExercise shows a "
                 "race the bike rides by itself.",
                 linkLine("linkIndex", 268, "Contents", "manual\\index.properties")),
      manual);
  add("GUI/manual/keys.bmp", bmpFile(keysPicture()), manual);

  // Vehicles.
  const std::string vehicles = "vehicle/vehicle.zip";
  add("vehicle/superbike.3ds", bikeModel(false, false));
  add("vehicle/crossbike.3ds", bikeModel(true, false));
  add("vehicle/SuperbikeLOD.3ds", bikeModel(false, true), vehicles);
  add("vehicle/CrossbikeLOD.3ds", bikeModel(true, true), vehicles);
  add("vehicle/SBPaint_Red.jpg", jpegFile(painting(rgb(200, 30, 30), rgb(250, 250, 250), 1 + random.below(9)), 90));
  add("vehicle/SBPaint_Blue.jpg", jpegFile(painting(rgb(30, 70, 200), rgb(250, 210, 40), 1 + random.below(9)), 90));
  add("vehicle/CBPaint_Orange.jpg", jpegFile(painting(rgb(230, 120, 30), rgb(20, 20, 20), 1 + random.below(9)), 90));
  add("vehicle/CBPaint_Green.jpg", jpegFile(painting(rgb(40, 160, 60), rgb(250, 250, 250), 1 + random.below(9)), 90));
  add("vehicle/superbike_whl0.jpg", jpegFile(wheel(false, false), 90));
  add("vehicle/superbike_whl1.jpg", jpegFile(wheel(true, false), 90), vehicles);
  add("vehicle/crossbike_whl0.jpg", jpegFile(wheel(false, true), 90));
  add("vehicle/crossbike_whl1.jpg", jpegFile(wheel(true, true), 90), vehicles);
  add("vehicle/crossbike_whl0alf.jpg", jpegFile(wheelMask(), 90));
  add("vehicle/crossbike_whl1alf.jpg", jpegFile(wheelMask(), 90), vehicles);
  add("vehicle/common/refmap.jpg", jpegFile(reflectionMap(), 90));
  add("vehicle/common/shadow.jpg", jpegFile(softSpot(32, 128, 15, 62, 0), 90));
  for (int i = 0; i < 3; ++i)
    add("vehicle/common/fumealf" + std::to_string(i) + ".jpg",
        jpegFile(softSpot(32, 32, 10 + 3 * i, 12 + 2 * i, i - 1), 90));

  addRaceFiles(files, random);
  return files;
}

bool writeGameTree(const std::string& resourcesDir, bool onlyMissing, std::string& error) {
  namespace fs = std::filesystem;
  std::map<std::string, std::vector<ArchiveMember>> archives;
  std::error_code ec;
  for (const GameFile& f : gameFiles()) {
    if (!f.archive.empty()) {
      // The member's name is its path below the archive's folder.
      const std::string folder = fs::path(f.archive).parent_path().generic_string() + "/";
      archives[f.archive].push_back(ArchiveMember{f.path.substr(folder.size()), f.data});
      continue;
    }
    const fs::path target = fs::path(resourcesDir) / f.path;
    if (onlyMissing && fs::exists(target, ec)) continue;
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(f.data.data(), static_cast<std::streamsize>(f.data.size()));
    if (!out.flush()) {
      error = "cannot write " + target.string();
      return false;
    }
  }
  for (const auto& [archive, members] : archives) {
    const fs::path target = fs::path(resourcesDir) / archive;
    if (onlyMissing && fs::exists(target, ec)) continue;
    fs::create_directories(target.parent_path(), ec);
    fs::remove(target, ec);  // minizip would otherwise refuse or append
    if (!writeZip(target.string(), members, error)) return false;
  }
  return true;
}

}  // namespace velodrift::resgen
