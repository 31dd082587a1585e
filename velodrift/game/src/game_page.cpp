// The menu page: dispatch of the argument, track and painting lists, the pages' set-up, animation
// and blinking (run for the page shown through the page table), and the commands of the elements.
#include "velodrift/game/game_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/loader3ds.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/scene2d.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/shape2d.h"
#include "velodrift/engine/sound.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/engine/strings.h"
#include "velodrift/game/game_frame.h"

using namespace velodrift::engine;

namespace velodrift::game {

namespace {

constexpr float kPi = 3.14159265f;

// Normalizes a zero-terminated copy in place, so the path passed in stays unchanged.
std::u16string folded(const std::u16string& path) {
  std::vector<char16_t> text(path.begin(), path.end());
  text.push_back(0);
  normalizePath(text.data());
  return text.data();
}

// Index held to the list: beyond it the last entry, below it the first; -1 for an empty list.
int clampToList(int index, size_t count) {
  if (count == 0) return -1;
  return std::clamp(index, 0, static_cast<int>(count) - 1);
}

// A null text counts as no match, so callers may pass a name that is not set.
bool contains(LPCWSTR text, LPCWSTR part) { return text && orv::base::wstrStr(text, part) != nullptr; }

// The part of a painting's name after its first "_" (the whole name without one).
std::u16string afterUnderscore(const std::u16string& name) {
  // Only the first "_" splits: "SBPaint_Dark_Red" gives "Dark_Red".
  size_t at = name.find(u'_');
  return at == std::u16string::npos ? name : name.substr(at + 1);
}

}  // namespace

// hasArgument keeps a null argument apart from an empty one, and dispatch hands null on to
// parseArgument as null.
GamePage::GamePage(LPCWSTR arg) : Canvas(u"gamePage", 1.0f), argument(arg ? arg : u""), hasArgument(arg != nullptr) {
  setMouseListener(this);
  setResourceFolder(guiFolder());
  setHollowBackground();
  vehicleFolder_ = std::u16string(resourcesFolder()) + u"vehicle";
}

GamePage::~GamePage() { delete fade; }

void GamePage::onCreate() {
  setCommandListener(this);
  // frame and fade must be set before dispatch runs at the end: dispatch may start a race through
  // the frame, or load a page whose set-up runs the fade.
  frame = static_cast<GameFrame*>(getOwner());
  SetBkMode(drawingDC, TRANSPARENT);
  SetTextColor(drawingDC, RGB(255, 255, 255));
  if (HDC back = backBufferDC()) {
    SetBkMode(back, TRANSPARENT);
    SetTextColor(back, RGB(0, 255, 0));
  }
  SetBkMode(windowDC, TRANSPARENT);
  SetTextColor(windowDC, RGB(0, 255, 0));
  fade = new ColorFadeTransition(0.3f, 10, 0);
  frameTimer.reportWindowMs = 200;
  frameTimer.targetFps = 10;
  frameTimer.mode = FrameTimer::kClampOnly;
  dispatch();
}

void GamePage::onDestroy() {
  stopAnimation();
  Canvas::onDestroy();
}

// A race request is settled first and returns without loading any page. Every other request, and a
// race with no track or no painting to offer, falls through to the switch that picks the first
// page.
void GamePage::dispatch() {
  const GameArgument a = parseArgument(hasArgument ? argument.c_str() : nullptr);
  bool toIntro = a.request == Request::Intro;
  if (a.request == Request::Race) {
    listChoices(a.kind);
    if (tracks.empty() || paintings.empty()) {
      toIntro = true;  // nothing of that kind to race with
    } else {
      // The lists must be filled before this. With 4 paintings, an asked-for vehicle 9 becomes 3
      // and a negative one becomes 0; the check above has already ruled out the -1 of an empty
      // list.
      vehicleIndex = clampToList(a.vehicle, paintings.size());
      trackIndex = clampToList(a.track, tracks.size());
      frame->musicOn = static_cast<BYTE>(a.music);
      playerName = a.name;
      frame->startRace(a.kind, vehicleIndex, trackIndex, playerName.c_str(), a.exercise ? 1 : 0);
      return;
    }
  }
  if (toIntro && getWidth() == 0 && getOwner()) {
    // Made for a race that cannot be run: the page takes the screen after all.
    move(0, 0, getOwner()->getWidth(), getOwner()->getHeight());
    setFocus();
  }
  // The first page, when it is one of the game's and damaged, leaves the instance nothing to show: it
  // ends with the box that says what to do.
  auto first = [&](LPCWSTR file) {
    // pageUsable shows its own box on failure, so the load is tried only for a page that passed,
    // and both failures end the instance below.
    if (pageUsable(file) && loadGamePage(file)) return;
    if (!frame) return;
    frame->failed = true;
    // Posted rather than sent: the close waits in the message queue until the current call, which
    // may still be inside onCreate, has returned.
    PostMessage(frame->getHandle(), WM_CLOSE, 0, 0);
  };
  switch (a.request) {
    case Request::Scoreboard:
      fps = a.fps;
      scoreTrack = a.scoreTrack;
      first(pageFile(MenuPage::Scoreboard));
      break;
    case Request::Page: {
      // A page that is not there gives the cover; one that is there and cannot be read is said.
      const std::u16string file = a.page + u".properties";
      Properties page;
      if (page.load(guiFolder(), file.c_str()) || onGuiStore(file)) first(file.c_str());
      else first(pageFile(MenuPage::Cover));
      break;
    }
    // A race request that found nothing to race with also lands here, and toIntro then picks the
    // intro over the cover.
    default: first(pageFile(toIntro ? MenuPage::Intro : MenuPage::Cover)); break;
  }
  invalidate(true, nullptr);
}

bool GamePage::loadGamePage(LPCWSTR fileName) { return loadPage(guiFolder(), fileName, true); }

// The leaving work is held only for the length of this load, and onPageUnload runs it. If the load
// fails before the old page is unloaded, the work never runs, and clearing the member keeps it
// from running at some later page change.
bool GamePage::leaveFor(LPCWSTR fileName, const std::function<void()>& leaving) {
  leaving_ = leaving;
  const bool loaded = loadGamePage(fileName);
  leaving_ = nullptr;
  return loaded;
}

// Reads the file into a Properties of its own, so the page on the screen is untouched whatever the
// outcome. Each failed check shows one box and returns false, so callers need only stop.
bool GamePage::pageUsable(LPCWSTR fileName) {
  // The box belongs to the frame, which is active again (its page animating) once the box is gone.
  HWND owner = frame ? frame->getHandle() : nullptr;
  Properties page;
  if (!page.load(guiFolder(), fileName)) {
    MessageBox(owner,
               orv::base::wstrPrintf(u"The page \"%s\" cannot be loaded: %s.", fileName, page.lastError()).c_str(),
               u"Error", MB_OK | MB_ICONSTOP);
    return false;
  }
  // A page cut short inside its last element would show that element broken or not at all (a button
  // without its label, a picture that is not found): the file is damaged.
  if (!page.unendedKey().empty()) {
    reportDamagedFile(owner, u"resources\\GUI\\" + std::u16string(fileName),
                      u"it ends inside its element \"" + page.unendedKey() + u"\"");
    return false;
  }
  // A scene larger than can be drawn, or more objects than a page holds, would take the memory of the
  // device (and more) before anything shows.
  const std::u16string beyond = pageBeyondBounds(page, false);
  if (!beyond.empty()) {
    reportDamagedFile(owner, u"resources\\GUI\\" + std::u16string(fileName), beyond);
    return false;
  }
  // A file without a row in the table skips this check and passes. The row's needs are element
  // names separated by spaces.
  for (const PageRow& row : kPageTable) {
    if (orv::base::wstrCmp(row.file, fileName) != 0) continue;
    const std::u16string needs = row.needs;
    for (size_t at = 0; at < needs.size();) {
      // The min turns "no further space" into the end of the string. For "a bc" the pieces are 0
      // to 1 and 2 to 4, and then at becomes 5 and the loop ends; a doubled space gives an empty
      // piece, which is skipped.
      const size_t end = std::min(needs.find(u' ', at), needs.size());
      const std::u16string element = needs.substr(at, end - at);
      if (!element.empty() && !page.getString(element.c_str())) {
        reportDamagedFile(owner, u"resources\\GUI\\" + std::u16string(fileName),
                          u"it has no element \"" + element + u"\"");
        return false;
      }
      at = end + 1;
    }
  }
  return true;
}

// --- The pages ---

LPCWSTR GamePage::pageFile(MenuPage page) {
  for (const PageRow& row : kPageTable)
    if (row.page == page) return row.file;
  // An unlisted page gives an empty name rather than null, so the result can be used as a string.
  return u"";
}

// Takes a pointer to one of PageRow's handler fields, so a single lookup by the shown page's file
// name serves set-up, unload, update and frame report alike. Null means either that the page has
// no row or that its row leaves this handler empty; callers can invoke a found handler without
// another test.
template <typename Handler>
const GamePage::PageRow* GamePage::rowWith(Handler PageRow::*handler) const {
  for (const PageRow& row : kPageTable)
    if (orv::base::wstrCmp(pageName, row.file) == 0) return row.*handler ? &row : nullptr;
  return nullptr;
}

void GamePage::onPageLoaded() {
  if (const PageRow* row = rowWith(&PageRow::loaded)) (this->*row->loaded)();
}

void GamePage::onPageUnload() {
  // The command's leaving first, then the page's own: the page shown is still whole for both.
  if (leaving_) std::exchange(leaving_, nullptr)();
  if (const PageRow* row = rowWith(&PageRow::unload)) (this->*row->unload)();
}

void GamePage::renderScenes() {
  // Wipes the previous frame before the scenes are drawn over it.
  if (OffscreenBitmap* back = getBackBuffer()) back->image()->fill(0);
  Canvas::renderScenes();
}

void GamePage::update(float dt) {
  if (const PageRow* row = rowWith(&PageRow::update)) (this->*row->update)(dt);
}

void GamePage::onFpsReport(float dt) {
  (void)dt;
  if (const PageRow* row = rowWith(&PageRow::fpsReport)) (this->*row->fpsReport)();
}

// --- Lists ---

std::vector<std::u16string> GamePage::listFiles(LPCWSTR pattern) {
  // Gives bare names, sorted: the search promises no order, and the menu stores its choices as
  // indexes into these lists, so the order must be the same from one run to the next.
  std::vector<std::u16string> names;
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::u16string name = data.cFileName;
    // Cuts at the first dot, so "CB_a.b.properties" becomes "CB_a". A file whose name starts with
    // a dot leaves nothing and is dropped.
    name = name.substr(0, name.find(u'.'));
    if (!name.empty()) names.push_back(name);
  } while (FindNextFile(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// Kind 1 selects the CB files and any other kind the SB files. Both lists are replaced together,
// so trackIndex and vehicleIndex have to be held to the new sizes afterwards.
void GamePage::listChoices(int kind) {
  const bool cross = kind == 1;
  tracks.clear();
  const std::u16string scenes = std::u16string(resourcesFolder()) + u"scenes\\";
  // Tracks lose their three-letter prefix ("CB_desert" becomes "desert"), and a bare "CB_" is
  // dropped. Paintings keep the whole name because showPainting builds the file name from it.
  for (const std::u16string& name : listFiles((scenes + (cross ? u"CB_*.properties" : u"SB_*.properties")).c_str()))
    if (name.size() > 3) tracks.push_back(name.substr(3));
  paintings = listFiles(folded(vehicleFolder_ + (cross ? u"/CBPaint_*.jpg" : u"/SBPaint_*.jpg")).c_str());
}

// --- Pages ---

int GamePage::kindKey(LPCWSTR what) const {
  // Each kind of vehicle has its own saved choice, such as "CB_sceneSelected" and
  // "SB_sceneSelected". mainMenuUnload writes the same keys, so the two must change together.
  const std::u16string key = std::u16string(frame && frame->vehicleKind == 1 ? u"CB_" : u"SB_") + what;
  LPCWSTR value = properties ? properties->getString(key.c_str()) : nullptr;
  return value ? parseInt(value) : 0;  // a missing choice counts as the first
}

void GamePage::mainMenuLoaded() {
  // The lists come first, because the saved indexes are held to their sizes: files may have gone
  // since the choice was stored. An empty list gives -1, which showTrack and showVehicle turn into
  // their "missing" flags.
  listChoices(frame->vehicleKind);
  if (auto* rect = static_cast<Group2D*>(findGroup2D(u"RectTrack"))) {
    Matrix3 m;
    m.setTranslation(0.0f, -2.0f);
    m.setScale(0.52f);
    rect->setTransform(m);
  }
  trackIndex = clampToList(kindKey(u"sceneSelected"), tracks.size());
  showTrack(trackIndex);
  initScenes3D();
  if (auto* scene = static_cast<Scene3D*>(findScene(u"sceneVehicle"))) {
    scene->camera->setPosition(0.0f, 0.8f, -9.5f);
    scene->camera->setLookAt(0.0f, -1.0f, 0.0f);
    scene->camera->setFieldOfView(60.0f);
  }
  vehicleIndex = clampToList(kindKey(u"vehicleSelected"), paintings.size());
  showVehicle(vehicleIndex);
  frame->musicOn = 1;
  startAnimation();
}

void GamePage::introLoaded() {
  showIntroBike();
  initScenes3D();
  if (auto* scene = static_cast<Scene3D*>(findScene(u"sceneVehicle"))) {
    scene->camera->setPosition(0.0f, 1.0f, -10.0f);
    scene->camera->setLookAt(-2.5f, -0.5f, 0.0f);
    scene->camera->setFieldOfView(60.0f);
  }
  runTransition(fade, true);
  if (WaveSound* music = getSound(u"titleMusic")) music->playLooped(this, -1);
  startAnimation();
}

// Saves the choices and the player's name while the menu's sprites still exist. The name also
// stays in playerName, because the race is started from a later page that builds its argument from
// that member.
void GamePage::mainMenuUnload() {
  if (!properties) return;
  const std::u16string prefix = frame && frame->vehicleKind == 1 ? u"CB_" : u"SB_";
  auto store = [&](LPCWSTR what, int value) {
    const std::u16string key = prefix + what;
    // put hands back a string that is released here; the key and value are new copies made for it.
    freeString(properties->put(newString(key.c_str()), newString(asciiText(std::to_string(value).c_str()).c_str())));
  };
  store(u"sceneSelected", trackIndex);
  store(u"vehicleSelected", vehicleIndex);
  if (auto* name = static_cast<Sprite*>(findSprite(u"txtPlayerName"))) {
    // Cleaned and cut before storing, since the same text later goes on the command line of the
    // race.
    playerName = plainText(name->getText()).substr(0, kMaxPlayerName);
    properties->setAttribute(u"txtPlayerName", u"text", playerName.c_str());
  }
  saveProperties();
}

void GamePage::showIntroBike() {
  auto* scene = static_cast<Scene3D*>(findScene(u"sceneVehicle"));
  if (!scene) return;
  Loader3DS loader;
  Group3D* bike = loader.load(vehicleFolder(), u"superbike.3ds", 2.5f, textures);
  if (!bike) return;
  for (int i = 0; i < bike->meshCount(); ++i) {
    Mesh* mesh = bike->meshAt(i);
    // Hides meshes whose name contains "racer" but is longer, such as "racer2", and leaves the one
    // named exactly "racer" in view.
    if (orv::base::wstrStr(mesh->name, u"racer") && orv::base::wstrCmp(mesh->name, u"racer") != 0) mesh->visible = 0;
  }
  bike->setWireframe(true);
  // Stays hidden until introUpdate has given it its first position and colour, so it never appears
  // at the place it was loaded with.
  bike->visible = 0;
  scene->addNode(u"vehicle", bike);
}

void GamePage::fillScoreboard() {
  auto* scene = static_cast<SceneSprite*>(findScene(u"scoreboardScene"));
  if (!scene || !frame) return;
  auto show = [&](const std::u16string& name, const std::u16string& text) {
    // A sprite the page does not have is passed over, so records beyond the rows of the page are
    // simply not shown.
    if (Sprite* s = scene->findSprite(name.c_str())) s->setText(text.c_str(), true);
  };
  PtrVector list;
  ScoreRecord* newest = nullptr;
  // A score file that is there and cannot be read is said: its scores are not taken for none.
  std::u16string why;
  if (!frame->loadScores(&list, &newest, nullptr, &why)) frame->sayScoresUnreadable(why);
  show(u"track", scoreTrack);
  show(u"trackSD", scoreTrack);
  // Without a measured rate the sprite keeps the text the page gave it.
  if (fps > 0.0f) {
    char text[64];
    std::snprintf(text, sizeof text, "Average FPS:%3.1f", static_cast<double>(fps));
    show(u"txtFPS", asciiText(text));
  }
  int row = -1;
  auto place = [&](const ScoreRecord* r) {
    // A record of another track returns before row is advanced, so the shown rows have no gaps.
    if (!r || orv::base::wstrCmp(r->track, scoreTrack.c_str()) != 0) return;
    const std::u16string n = asciiText(std::to_string(row).c_str());
    const int minutes = static_cast<int>(r->time / 60.0f);
    const int seconds = static_cast<int>(r->time - static_cast<float>(minutes) * 60.0f + 0.5f);
    char score[64];
    std::snprintf(score, sizeof score, "%02d:%02d /\\n%dkm/h", minutes, seconds, r->speed);
    show(u"racer" + n, r->racer);
    show(u"score" + n, asciiText(score));
    show(u"date" + n, r->date);
    ++row;
  };
  place(newest);
  for (int i = 0; i < list.count(); ++i) place(static_cast<ScoreRecord*>(list.at(i)));
  freeScores(&list);
  // The newest record is handed over apart from the list, so it is freed on its own, after its
  // last use.
  delete newest;
  if (WaveSound* music = getSound(u"scoreboard")) music->playLooped(this, -1);
}

// --- Track and vehicle ---

Group3D* GamePage::vehicleNode() const {
  // The cast is unchecked: the page's "sceneVehicle" has to be a 3D scene. Null comes back when
  // either the scene or the vehicle is absent, which the callers test for.
  auto* scene = static_cast<Scene3D*>(findScene(u"sceneVehicle"));
  return scene ? scene->findGroup(u"vehicle") : nullptr;
}

// Looks for the same pointer in each scene's background and in the sprites and materials of its
// nodes, because one loaded texture can serve several of them.
bool GamePage::textureInUse(const Texture* texture) const {
  auto inMaterial = [&](const Material* m) { return m && (m->texture == texture || m->opacityMap == texture); };
  for (int i = 0; i < scenes.count(); ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    if (scene->bkgTexture == texture) return true;
    for (int k = 0; k < scene->nodeCount(); ++k) {
      SceneObject* node = scene->nodeAt(k);
      if (auto* s = dynamic_cast<Sprite*>(node)) {
        if (s->texture == texture || s->bright == texture || s->dark == texture || s->mask == texture) return true;
      } else if (auto* g = dynamic_cast<Group2D*>(node)) {
        for (int m = 0; m < g->materialCount(); ++m)
          if (inMaterial(g->materialAt(m))) return true;
      } else if (auto* n = dynamic_cast<Group3D*>(node)) {
        for (int m = 0; m < n->materialCount(); ++m) {
          Material3D* material = n->materialAt(m);
          if (inMaterial(material) || (material && material->environmentMap == texture)) return true;
        }
      }
    }
  }
  return false;
}

// The caller must first drop or replace its own reference in the scene. Otherwise textureInUse
// finds that very reference and the texture is kept.
void GamePage::releaseTexture(Texture* texture) {
  if (texture && textures && !textureInUse(texture)) textures->release(texture);
}

void GamePage::showTrack(int i) {
  auto* rect = static_cast<Group2D*>(findGroup2D(u"RectTrack"));
  Material* material = rect ? rect->findMaterial(u"rectMtl") : nullptr;
  if (material) {
    Texture* old = material->texture;
    // Cleared before the release below, so that this material does not count as a user of its old
    // texture.
    material->texture = nullptr;
    material->colour = 0;
    releaseTexture(old);
  }
  auto* name = static_cast<Sprite*>(findSprite(u"txtTrackName"));
  // The -1 of an empty list ends here with the picture and name cleared. trackMissing then blocks
  // the track buttons and the way on to the race menu.
  if (i < 0 || i >= static_cast<int>(tracks.size())) {
    trackMissing = 1;
    if (name) name->setText(u"", true);
    return;
  }
  trackMissing = 0;
  const std::u16string& track = tracks[static_cast<size_t>(i)];
  if (material) {
    // For the track "desert" the picture is "desert_skybox.jpg" in the scenes folder.
    const std::u16string sky = track + u"_skybox.jpg";
    material->texture = textures->get((std::u16string(resourcesFolder()) + u"scenes").c_str(), sky.c_str(), true, true);
  }
  if (!name) return;
  std::u16string text = track;
  const std::u16string introKey = u"intro_" + track;
  if (LPWSTR intro = properties->getAttribute(introKey.c_str(), u"intro")) {
    // Puts a backslash and the letter n into the text, not a newline character.
    text += u"\\n";
    text += intro;
    freeString(intro);
  }
  name->setText(text.c_str(), true);
}

// Rebuilds the whole model, with its materials and then its painting. Stepping through the
// paintings calls showPainting instead, which changes only the body's texture.
void GamePage::showVehicle(int i) {
  auto* scene = static_cast<Scene3D*>(findScene(u"sceneVehicle"));
  if (!scene) {
    vehicleMissing = 1;
    return;
  }
  if (Group3D* old = scene->findGroup(u"vehicle")) {
    // The texture pointers are collected before the model is deleted and released only after it
    // has left the scene, when textureInUse no longer meets them there. Null entries are harmless,
    // as releaseTexture tests for them.
    std::vector<Texture*> used;
    for (LPCWSTR materialName : {u"body", u"wheel"}) {
      if (Material3D* m = old->findMaterial(materialName)) {
        used.push_back(m->texture);
        used.push_back(m->opacityMap);
      }
    }
    scene->removeNode(u"vehicle");
    delete old;
    for (Texture* t : used) releaseTexture(t);
  }
  if (i < 0 || i >= static_cast<int>(paintings.size())) {
    vehicleMissing = 1;
    return;
  }
  vehicleMissing = 0;
  const bool cross = frame && frame->vehicleKind == 1;
  Loader3DS loader;
  Group3D* bike = loader.load(vehicleFolder(), cross ? u"crossbike.3ds" : u"superbike.3ds", 4.0f, textures);
  if (!bike) {
    vehicleMissing = 1;
    return;
  }
  for (int k = 0; k < bike->meshCount(); ++k)
    if (orv::base::wstrStr(bike->meshAt(k)->name, u"racer")) bike->meshAt(k)->visible = 0;
  if (Material3D* body = bike->findMaterial(u"body")) {
    body->shadingMode = 5;
    body->reflectivity = 180;
    body->environmentMap = textures->get(vehicleFolder(), u"common/refmap.jpg", true, false);
    body->environmentAmount = 0.3f;
  }
  if (Material3D* wheel = bike->findMaterial(u"wheel")) {
    wheel->shadingMode = 2;
    wheel->texture = textures->get(vehicleFolder(), cross ? u"crossbike_whl0.jpg" : u"superbike_whl0.jpg", true, false);
    if (cross) {
      wheel->opacityMap = textures->get(vehicleFolder(), u"crossbike_whl0alf.jpg", true, false);
      wheel->opacityMapIsMask = 1;
    }
  }
  bike->prepareMeshes();
  scene->addNode(u"vehicle", bike);
  // Must follow addNode: showPainting finds the model through the scene.
  showPainting(i);
}

void GamePage::showPainting(int i) {
  if (i < 0 || i >= static_cast<int>(paintings.size())) return;
  const std::u16string& painting = paintings[static_cast<size_t>(i)];
  if (Group3D* bike = vehicleNode()) {
    if (Material3D* body = bike->findMaterial(u"body")) {
      Texture* old = body->texture;
      body->texture = textures->get(vehicleFolder(), (painting + u".jpg").c_str(), true, false);
      // The set may return the texture already worn, in which case there is nothing to let go. The
      // new one is in place before this, so the old one no longer counts as used by the body.
      if (old != body->texture) releaseTexture(old);
    }
  }
  if (auto* name = static_cast<Sprite*>(findSprite(u"txtPaintingName")))
    name->setText(afterUnderscore(painting).c_str(), true);
}

// --- Animation ---

void GamePage::mainMenuUpdate(float dt) {
  // The picture scrolls through its full width in 1 / 0.08 = 12.5 units of dt, then starts again
  // from 0.
  phase1 += 0.08f * dt;
  if (phase1 > 1.0f) phase1 = 0.0f;
  if (auto* rect = static_cast<Group2D*>(findGroup2D(u"RectTrack")))
    if (Material* m = rect->findMaterial(u"rectMtl")) m->uOffset = phase1;
  if (Group3D* bike = vehicleNode()) {
    Matrix4 turn, t;
    turn.rotationY(0.8f * dt);
    // The turn is added to the node's current transform, so the angle lives in the node and not in
    // a member of the page.
    bike->getTransform(t);
    t.multiply(turn);
    bike->setTransform(t);
  }
}

void GamePage::backUpdate(float dt) {
  // One full scroll takes about 33 units of dt. phase2 also drives the intro, so the command that
  // leads to this page resets it.
  phase2 += 0.03f * dt;
  if (phase2 > 1.0f) phase2 = 0.0f;
  if (auto* prompt = static_cast<Group2D*>(findGroup2D(u"rectPrompt")))
    if (Material* m = prompt->findMaterial(u"rectMtl")) m->vOffset = phase2;
}

void GamePage::introUpdate(float dt) {
  phase1 += dt;
  if (phase1 > 0.8f) phase1 = 0.0f;
  phase2 += dt;
  if (phase2 > 2.0f) phase2 = 0.0f;
  // Of each 0.8 cycle the first 0.4 lights the motocross button and the rest the superbike button,
  // so the two alternate.
  const bool first = phase1 <= 0.4f;
  if (auto* s = static_cast<Sprite*>(findSprite(u"cmdEnterGameMotocross"))) s->setState(first ? 1 : 0);
  if (auto* s = static_cast<Sprite*>(findSprite(u"cmdEnterGameSuperbike"))) s->setState(first ? 0 : 1);
  if (Group3D* bike = vehicleNode()) {
    // phase2 runs from 0 to 2, so e runs from -1 to 1. The bike tilts from -55 to 55 degrees and
    // crosses from x = 4 to -4, while z falls from 152 to -8, close to the camera that introLoaded
    // put at z = -10.
    const float e = phase2 - 1.0f;
    Matrix4 m;
    m.rotationZ(e * kPi * 0.3055556f);
    m.setTranslationXYZ(-4.0f * e, -0.2f, -80.0f * (phase2 - 1.9f));
    bike->setTransform(m);
    // Brightens from 50 at phase2 = 0 to 250 at 2. The shift below places the level in the
    // colour's second byte.
    const int level = std::min(255, 50 + static_cast<int>(100.0f * phase2));
    bike->setColor(static_cast<std::uint32_t>(level) << 8);
    bike->visible = 1;
  }
}

void GamePage::playingMenuBlink() {
  for (LPCWSTR name : {u"cmdExercise", u"cmdRace"})
    if (auto* s = static_cast<Sprite*>(findSprite(name))) s->setState(blink ? 1 : 0);
  // Flipped after both buttons are set, so they change together, once per call.
  blink = blink ? 0 : 1;
}

// --- Commands ---

void GamePage::onMouse(Window* window, UINT message, WPARAM keys, int x, int y) {
  (void)window, (void)keys, (void)x, (void)y;
  onStylus(message);
}

void GamePage::onCommand(Window* window, int notifyCode, int controlId, HWND control) {
  (void)window, (void)control;
  // Leaving the name editor by touching elsewhere has the same effect as its OK button: the name
  // is taken and the animation, stopped when the editor opened, runs again.
  if (controlId != kNameEditorId || notifyCode != kLostFocus) return;
  hideNameEditor();
  takeEditorName();
  startAnimation();
}

void GamePage::hideNameEditor() {
  if (Window* editor = findChild(kNameEditorId)) editor->hide();
  if (auto* ok = static_cast<Sprite*>(findSprite(u"cmdEditNameOK"))) ok->visible = 0;
}

void GamePage::takeEditorName() {
  Window* editor = findChild(kNameEditorId);
  if (!editor) return;
  // One character more than the limit, for the closing zero.
  WCHAR text[kMaxPlayerName + 1] = {};
  editor->getText(text, kMaxPlayerName + 1);
  // The name is kept in the page file and carried on command lines: it stays one plain word list.
  const std::u16string name = plainText(text);
  // An empty entry keeps the old name. Only the label changes here; mainMenuUnload later reads it
  // back into playerName.
  if (name.empty()) return;
  if (auto* label = static_cast<Sprite*>(findSprite(u"txtPlayerName"))) label->setText(name.c_str(), true);
}

void GamePage::stepChoice(bool track, int step) {
  const int count = static_cast<int>(track ? tracks.size() : paintings.size());
  // A reference, so the assignment below changes the page's own index.
  int& index = track ? trackIndex : vehicleIndex;
  // The choice stops at the ends and does not wrap: from 0 a step of -1 stays 0, and the function
  // returns without redrawing. The inner max keeps the upper bound from falling below the lower
  // one for an empty list.
  const int next = std::clamp(index + step, 0, std::max(0, count - 1));
  if (next == index) return;
  index = next;
  stopAnimation();
  if (track) showTrack(index);
  else showPainting(index);
  hideNameEditor();
  startAnimation();
}

void GamePage::selectPaintingByLetter(LPCWSTR elementName) {
  const size_t length = orv::base::wstrLen(elementName);
  if (length == 0) return;
  // The last character of the element's name is the colour's initial: "cmdVehicleR" picks the
  // first painting in sorted order whose part after the "_" starts with "R" or "r". Without a
  // match the vehicle stays as it is.
  const char16_t c = elementName[length - 1];
  // The letter after the "_" of the painting's name: their first letters are all C or S.
  for (size_t i = 0; i < paintings.size(); ++i) {
    const std::u16string colour = afterUnderscore(paintings[i]);
    if (colour.empty() || paintings[i].find(u'_') == std::u16string::npos) continue;
    // Adding 32 turns an ASCII capital into its small letter.
    if (colour[0] == c || colour[0] == c + 32) {
      vehicleIndex = static_cast<int>(i);
      showVehicle(vehicleIndex);
      return;
    }
  }
}

void GamePage::stopSounds() {
  if (soundTable) soundTable->stopAll();
}

// Acts when the stylus is lifted, on the element then pressed. Words are looked for anywhere in
// the element's name and the first branch that matches wins, so a new element's name must not
// contain a word of an earlier branch.
void GamePage::onStylus(UINT message) {
  if (message != kStylusRelease) return;
  Sprite* element = getPressedElement();
  if (!element) return;
  // The name is copied: a page load below frees the element.
  const std::u16string nameText = element->name;
  LPCWSTR name = nameText.c_str();
  auto has = [&](LPCWSTR word) { return contains(name, word); };
  // Textures and sounds are let go inside leaveFor's leaving, once the engine holds the next page: a page
  // refused by the game's check (pageUsable) or at the engine's reading leaves the page shown with all it
  // draws and plays.
  auto clearAll = [&](bool sounds) {
    textures->clear();
    if (sounds) soundTable->clear();
  };
  auto raceArgument = [&](bool exerciseRace) {
    // Kind 1, vehicle 2, track 0, music on and the name Rider give "ARG:goNow/1,2,0,1,Rider". The
    // indexes count in the sorted lists of that kind, which dispatch builds again from the same
    // files.
    const std::u16string text =
        orv::base::wstrPrintf(exerciseRace ? u"ARG:exerciseNow/%d,%d,%d,%d," : u"ARG:goNow/%d,%d,%d,%d,",
                              frame->vehicleKind, vehicleIndex, trackIndex, frame->musicOn);
    return text + playerName;
  };

  if (has(u"cmdLastTrack") || has(u"cmdNextTrack")) {
    if (!trackMissing) stepChoice(true, has(u"cmdLastTrack") ? -1 : 1);
  } else if (has(u"cmdLastVehicle") || has(u"cmdNextVehicle")) {
    if (!vehicleMissing) stepChoice(false, has(u"cmdLastVehicle") ? -1 : 1);
  } else if (has(u"cmdVehicle")) {
    if (!vehicleMissing) selectPaintingByLetter(name);
  } else if (has(u"rdoMusic")) {
    // The first entry of the switch, index 0, means on; the sound switch below is read the same
    // way.
    frame->musicOn = getSelected(u"musicSwitch") == 0 ? 1 : 0;
  } else if (has(u"cmdChangeName")) {
    if (Window* editor = findChild(kNameEditorId)) {
      // The same limit as the buffer in takeEditorName, so what is typed fits when it is read
      // back.
      editor->setTextLimit(kMaxPlayerName);
      editor->show(SW_SHOW);
      editor->setFocus();
    }
    if (auto* ok = static_cast<Sprite*>(findSprite(u"cmdEditNameOK"))) ok->visible = 1;
    stopAnimation();
  } else if (has(u"cmdEditNameOK")) {
    hideNameEditor();
    takeEditorName();
    startAnimation();
  } else if (has(u"rdoSound")) {
    setSoundEnabled(getSelected(u"soundEffect") == 0);
  } else if (has(u"cmdRace") || has(u"cmdExercise")) {
    // The animation stops before the textures are cleared, so no further step draws with them.
    // This branch loads no page, so it clears directly instead of through leaveFor.
    stopAnimation();
    stopSounds();
    clearAll(true);
    frame->relaunch(raceArgument(has(u"cmdExercise")).c_str());
  } else if (has(u"btnQuitManual")) {
    stopAnimation();
    runTransition(fade, false);
    clearAll(false);
    frame->relaunch(u"ARG:intro");
  } else if (has(u"btnEnterIntro")) {
    LPCWSTR file = pageFile(MenuPage::Intro);
    if (!pageUsable(file)) return;
    leaveFor(file, [&] {
      hideNameEditor();
      stopAnimation();
      stopSounds();
      clearAll(true);
      // The main menu and the intro share phase1, so the menu's scroll position must not become
      // the intro's starting point.
      phase1 = 0.0f;
    });
  } else if (has(u"cmdQuitGame")) {
    LPCWSTR file = pageFile(MenuPage::Back);
    if (!pageUsable(file)) return;
    const bool left = leaveFor(file, [&] {
      hideNameEditor();
      stopAnimation();
      runTransition(fade, false);
      stopSounds();
      clearAll(true);
      // Shared with the intro's flight of the bike, so the scroll of the next page starts at 0.
      phase2 = 0.0f;
    });
    // After a refused load the old page is still up, so neither the new music nor the fade may
    // start.
    if (!left) return;
    if (WaveSound* music = getSound(u"titleMusic")) music->playLooped(this, -1);
    runTransition(fade, true);
  } else if (has(u"btnToPlaying")) {
    hideNameEditor();
    // Either flag alone blocks the way on, since the race needs both a track and a vehicle.
    if (trackMissing || vehicleMissing) {
      MessageBox(nullptr, u"The vehicle/track you select is missing!", u"Error", MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    LPCWSTR file = pageFile(MenuPage::PlayingMenu);
    if (!pageUsable(file)) return;
    const bool left = leaveFor(file, [&] {
      stopAnimation();
      clearAll(true);
    });
    if (left) startAnimation();
  } else if (has(u"cmdGSetting") || has(u"cmdManual")) {
    LPCWSTR file = pageFile(has(u"cmdGSetting") ? MenuPage::Settings : MenuPage::Manual);
    if (!pageUsable(file)) return;
    const bool left = leaveFor(file, [&] {
      stopAnimation();
      stopSounds();
      clearAll(false);
    });
    // No animation is started for these two pages, so one redraw is asked for instead.
    if (left) invalidate(true, nullptr);
  } else if (has(u"cmdEnterGame") || has(u"cmdBackToMainMenu")) {
    LPCWSTR file = pageFile(MenuPage::MainMenu);
    if (!pageUsable(file)) return;
    leaveFor(file, [&] {
      stopAnimation();
      stopSounds();
      runTransition(fade, false);
      // Set while leaving, which is before the menu's set-up lists files and reads saved choices
      // by this kind. "cmdBackToMainMenu" leaves the kind as it was.
      if (has(u"cmdEnterGame")) frame->vehicleKind = has(u"Superbike") ? 0 : 1;
      clearAll(true);
    });
  } else if (has(u"cmdRestartGame")) {
    stopAnimation();
    runTransition(fade, false);
    clearAll(false);
    frame->relaunch(u"ARG:intro");
  } else if (has(u"cmdExit")) {
    stopAnimation();
    runTransition(fade, false);
    stopSounds();
    clearAll(false);
    closeArchives();
    // Comes last, because the frame is the owner of this page.
    frame->destroy();
  }
}

}  // namespace velodrift::game
