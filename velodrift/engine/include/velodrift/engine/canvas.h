// The canvas: one page of the game, a double-buffered child window holding the page's scenes, its
// properties, sounds and named objects, and the frame timer that paces its animation. While the
// page is animated every window-timer tick runs one frame: the frame timer measures the time since
// the last frame, the page updates its world with it, every visible scene renders into the back
// buffer and the back buffer is shown.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/scene.h"
#include "velodrift/engine/sound.h"
#include "velodrift/engine/texture.h"
#include "velodrift/engine/transition.h"
#include "velodrift/engine/window.h"

namespace velodrift::engine {

class AWTComponent;
class Sprite;
struct PageObjects;

// The most a page's scenes may be, so that drawing them keeps to a bound of memory and time: each scene
// at most kMaxSceneSide pixels on either side, the scenes of one page at most kMaxPagePixels pixels
// together. A pixel of a scene takes at most 8 bytes (its target's pixel and a 3-D scene's depth), so
// the scenes of a page take at most 32 MiB. The screen is 240 x 320, and every page of the game keeps
// within it.
inline constexpr int kMaxSceneSide = 2048;
inline constexpr double kMaxPagePixels = static_cast<double>(kMaxSceneSide) * kMaxSceneSide;
// The most a page's objects may be, so that making a page keeps to a bound of memory and time whatever
// its file says: its scenes, its objects together (each copy that "number" asks for counted), and the
// 3-D model files its objects load (each level of a level-of-detail set and each frame of a model
// animator counted). The game's largest page has 4 scenes and 38 objects and loads 1 model.
inline constexpr int kMaxPageScenes = 64;
inline constexpr int kMaxPageElements = 4096;
inline constexpr int kMaxPageModels = 256;

// Measures the time of each frame and, in mode 1, paces frames towards the target rate.
struct FrameTimer {
  enum Mode : signed char { kFree = 0, kClampAndThrottle = 1, kClampOnly = 2 };

  // Takes the time of one frame; true when a report window closed (fps then holds the rate).
  bool tick();
  // The next frame counts from now.
  void restart();

  DWORD now = 0;
  DWORD last = 0;
  DWORD elapsed = 0;
  DWORD windowTime = 0;
  int windowFrames = 0;
  int frameMs = 33;
  int sleepMs = 0;
  signed char mode = kFree;
  float dt = 0.0f;
  int fps = 0;
  float fpsExact = 0.0f;
  int targetFps = 30;
  DWORD reportWindowMs = 2000;
  int extraSleepMs = 0;
};

class Canvas : public Window, public ProgressListener {
 public:
  // name is the window title; a zoom outside (0, 1] becomes 1.
  Canvas(LPCWSTR name, float zoom);
  ~Canvas() override;

  // Handlers.
  void onDestroy() override;
  void onTimer() override;
  void onPaint(PAINTSTRUCT* paint) override;
  // The window's pause and resume, with the stopped time left out of the next frame and the page's
  // sounds paused and resumed.
  void onFrameActivate(bool active) override;
  // The stylus on the page's elements: buttons light while pressed, check boxes toggle (a grouped one
  // as a radio button that writes the group's choice into the page), hyperlinks open their page, tip
  // links show their tip while pressed; moves show the hand cursor over elements that act.
  void onMouse(UINT message, WPARAM keyFlags, int x, int y, int phase) override;
  // The hardware keys into the key mask and the last released key; in index-key mode letters and
  // digits are typed into an element's index text, which presses the element it names.
  void onKey(UINT message, WPARAM virtualKey) override;
  // Called first by onKey, so that a page can change or cancel a key (virtualKey 0) first.
  virtual void translateKey(MSG* message, WPARAM* virtualKey) { (void)message, (void)virtualKey; }
  // The page moves its world by frameTime seconds.
  virtual void update(float frameTime) { (void)frameTime; }
  // Renders every visible scene in list order.
  virtual void renderScenes();
  // Drawing over the rendered scenes.
  virtual void afterRender(float frameTime) { (void)frameTime; }
  // A report window of the frame timer closed.
  virtual void onFpsReport(float frameTime) { (void)frameTime; }
  virtual void onAWTComponentCreated(AWTComponent* component) { (void)component; }
  virtual void onAWTComponentRemoved(AWTComponent* component) { (void)component; }
  // At the end of each page load.
  virtual void onPageLoaded() {}
  // Before a page load that replaces the page; pageName still names the page that goes.
  virtual void onPageUnload() {}

  // Reads the page file folder + name into the page properties and makes its objects, each by its
  // "type" attribute, reporting progress; then onPageLoaded. With replace, the page that was there
  // goes first (onPageUnload, then its properties, objects and scenes); without it the file's objects
  // join the page, and those it names again are made again. The file is read once, before any of it
  // is made or anything of the page there goes: a file that cannot be read shows a box and changes
  // nothing, the page that was there included (onPageUnload is not called); so does a file beyond what
  // a page may be (pageBeyondBounds). Only a page that replaces itself is read again after its
  // onPageUnload, which may have written it. Nothing for an empty folder or name, and nothing while a
  // page's objects are being made (a listener the making calls cannot pull the scenes out from under
  // it). The page keeps one properties store through its loads. True when the file's objects were made.
  bool loadPage(LPCWSTR folder, LPCWSTR name, bool replace);
  // Why the page a file describes is beyond what this canvas shows, or empty when it is not: a scene
  // with a side below 0 or beyond kMaxSceneSide pixels, more than kMaxPagePixels pixels in its scenes
  // together, more than kMaxPageScenes scenes, kMaxPageElements objects or kMaxPageModels model files
  // (with what the canvas holds, when the file is to join it), or values whose references expand beyond
  // the bound of their work (kMaxExpansionWork). Read from the file's attributes alone,
  // before any of it is made. Said as the rest of a sentence: "its 3-D scene \"name\" of W x H pixels is
  // larger than the game can draw (2048 x 2048 at most)", "its element \"star\" asks for 100000000
  // copies, more than a page holds (4096 objects at most)".
  std::u16string pageBeyondBounds(Properties& page, bool joining);
  // The pixels of the scenes the canvas holds that draw (all but native controls), width x height each.
  double scenePixels() const;
  // Whether the page's object of that name was not made because its making refused it and a box said
  // why (a required attribute absent, a model that cannot be read, a scene that cannot be drawn).
  bool refusedObject(LPCWSTR name) const;
  // The "selected" attribute of that key of the page (a check-box group's choice); -1 when absent.
  int getSelected(LPCWSTR key);

  // Forwards to the progress listener with pageName as the source.
  void report(LPCWSTR message, LPCWSTR source, int percent) override;

  // Names the scene (at most 64 characters), points it at this canvas and appends it. Its renderer
  // (a native-control scene has none) gets a render target of the scene's size times the zoom, over
  // the back buffer and drawing straight into it when the scene sits at 0, 0, with the scene's
  // background; a 3-D scene's renderer also gets a Rasterizer, a 2-D scene's a QuadRasterizer.
  void addScene(LPCWSTR name, Scene* scene);
  Scene* findScene(LPCWSTR name) const;
  void* findSprite(LPCWSTR name) const { return findElement(Scene::kSceneSprite, name); }
  void* findGroup2D(LPCWSTR name) const { return findElement(Scene::kScene2D, name); }
  void* findNode3D(LPCWSTR name) const { return findElement(Scene::kScene3D, name); }
  // Deletes every scene and empties the list.
  void clearScenes();
  void initScenes3D();
  // Ignored unless 0 < z <= 1 and z differs from the zoom; otherwise the targets take the new size,
  // with the animation paused around it (or, when not animated, a repaint at once).
  void setZoom(float z);
  float getZoom() const { return zoom; }
  int scaleInt(int v) const;
  float scaleFloat(float v) const;

  // A tick whenever the queue is otherwise idle; the time spent stopped does not count.
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return isTimerRunning(); }

  // Plays the transition on this canvas (backward: towards the page instead of away from it).
  void runTransition(Transition* transition, bool backward);

  // On a stylus press, the element under the point becomes the pressed element: the visible sprite
  // scenes are asked in list order and the last one with a sprite there decides (null when none has
  // one). Other messages leave it. Returns the pressed element.
  Sprite* elementAt(UINT message, int x, int y);
  Sprite* getPressedElement() const { return pressedElement; }
  // The element's state as decimal text in the "status" attribute of its key in the page.
  void writeElementStatus(SceneObject* element);

  // The hardware keys held down, one bit each (velodrift::engine::kKeyUp and the others below).
  DWORD getKeyState() const { return keyMask; }
  // The virtual key last released, once: it reads 0 until the next release.
  WPARAM takeLastKey();

  void setProgressListener(ProgressListener* listener) { progressListener = listener; }
  // The sound entered under that name, else null.
  WaveSound* getSound(LPCWSTR name) const;
  Properties* getProperties() { return properties; }
  bool saveProperties() { return properties && properties->save(); }
  void setResourceFolder(LPCWSTR folder);
  SoundTable* getSoundTable() { return soundTable; }
  TextureCache* getTextures() { return textures; }
  const PtrVector& getScenes() const { return scenes; }

  // One frame: time it, then update, render and draw over when animated (render only otherwise).
  void frameStep();

  PtrVector scenes;
  Hashtable namedObjects;
  bool reportReady = false;
  float frameTime = 0.0f;
  Properties* properties;
  PtrVector loadedNames;
  Sprite* pressedElement = nullptr;
  // Key state, filled by the page's key handling.
  DWORD keyMask = 0;
  WPARAM lastReleasedKey = 0;
  WCHAR typedText[5] = {};  // at most 4 characters of an element's index text
  WPARAM lastTypedKey = 0;
  DWORD lastTypedTime = 0;
  BYTE typingEnabled = 0;  // elements show their index texts and can be pressed by typing them
  TextureCache* textures;  // the page's textures, shared by file name
  SoundTable* soundTable;
  FrameTimer frameTimer;
  ProgressListener* progressListener = nullptr;
  WCHAR resourceFolder[MAX_PATH + 1] = {};
  WCHAR pageName[65] = {};
  float zoom;
  float scale = 1.0f;

 private:
  void* findElement(int type, LPCWSTR name) const;
  void freePage();
  // Forgets the page's objects: scenes, named objects, made names and what the page owns.
  void dropObjects();
  void createObjects(const std::unordered_set<std::u16string, TextHash>& fileKeys);
  void createObject(LPCWSTR key, int index, int count);
  Sprite* spriteUnder(int x, int y) const;
  void pressElement(bool down);
  void toggleCheckbox(Sprite* box);
  void showTip(Sprite* link);
  void followLink(LPCWSTR target);
  void typeIndexKey(UINT message, WPARAM key);
  Scene* sceneOf(const SceneObject* element) const;

  int building_ = 0;    // objects of a page are being made
  PageObjects* owned_;  // what the page's objects need kept: lights, animators, turned pictures, names
};

// The cursor shown over elements that act on a tap; null (no cursor feedback) until loaded.
HCURSOR handCursor();
// Loads the hand cursor from the program's cursor resource 106.
void loadHandCursor(HINSTANCE instance);
// The platform's arrow, shown everywhere else.
HCURSOR normalCursor();

// The bits of the hardware-key mask (Canvas::getKeyState), each set while its key is down.
inline constexpr DWORD kKeyUp = 0x1;
inline constexpr DWORD kKeyDown = 0x2;
inline constexpr DWORD kKeyLeft = 0x4;
inline constexpr DWORD kKeyRight = 0x8;
inline constexpr DWORD kKeyDelete = 0x10;
inline constexpr DWORD kKeyEnd = 0x20;
inline constexpr DWORD kKeySpace = 0x40;
inline constexpr DWORD kKeyAction = 0x80;  // the return key and the device's action key
inline constexpr DWORD kKeyPageUp = 0x100;
inline constexpr DWORD kKeyPageDown = 0x200;
inline constexpr DWORD kKeyHome = 0x400;
inline constexpr DWORD kKeyInsert = 0x800;

// A pause of the page's clock: a sleep, or on the manual clock of tests and scripts the clock moving on.
void pauseFor(DWORD ms);

}  // namespace velodrift::engine
