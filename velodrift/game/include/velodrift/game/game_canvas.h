// The race canvas: the screen of one race. Set up once by the frame in an instance started for a race,
// it loads the race page, builds the track, makes the player's bike and three rivals on the grid and
// points the camera; the framework's frame step then runs the race loop on it (start lights, controls,
// contact between bikes, the drawn part of the track, laps and check points with the clock and the
// head-up display, camera views, the panorama behind the scene) until the last lap or the exit button
// hands over to the frame's race end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compat/base/types.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/vector.h"
#include "velodrift/engine/window.h"

namespace velodrift::engine {
class Camera;
class CollisionGrid;
class Group2D;
class Group3D;
class Image;
class Mesh;
class Scene;
class Scene3D;
class Sprite;
class Texture;
}  // namespace velodrift::engine

namespace velodrift::game {
class GameFrame;
class Minimap;
class Vehicle;

// The race clock of a race time in seconds: minutes and seconds with their tenths, "MM:SS.T" ("00:03.1",
// "01:26.0"), the tenths rounded.
std::string raceClock(float seconds);

// A line of a text of the race view as it is drawn: its text and its top left corner.
struct PlacedLine {
  std::u16string text;
  int x = 0;
  int y = 0;
};

// Where a text of the race view is drawn so that it shows whole: at (x, y), the top left corner of its
// first line (with `upward`, y is the bottom of its last line instead), on one line where it fits there,
// else broken at its blanks, else moved away from that edge a line at a time until it lies inside the view
// of viewWidth x viewHeight and meets nothing `taken` holds; each line moved left as far as it must to stay
// inside, and left of what it meets where there is room. Its lines' places (a pixel more each way for a shadow) are
// added to `taken`. Where the view holds it nowhere it is put at (x, y) on one line.
std::vector<PlacedLine> placeRaceText(const std::u16string& text, int x, int y, bool upward, int viewWidth,
                                      int viewHeight, int lineHeight,
                                      const std::function<int(const std::u16string&)>& widthOf,
                                      std::vector<RECT>& taken);

class GameCanvas : public velodrift::engine::Canvas,
                   public velodrift::engine::MouseListener,
                   public velodrift::engine::KeyListener,
                   public velodrift::engine::RenderListener {
 public:
  static constexpr int kRivalCount = 3;
  static constexpr UINT kStylusRelease = 514;
  static constexpr WPARAM kFrameRateKey = VK_TAB;
  // The buttons of the race page.
  static constexpr LPCWSTR kRaceButtons[] = {u"fpsButton", u"btnExitRacing"};

  explicit GameCanvas(GameFrame* frame);
  ~GameCanvas() override;

  // The frame timer: reports every 1000 ms, frame time clamped to 1/8 s; the camera views reset.
  void onCreate() override;
  // The race's release, then the framework's.
  void onDestroy() override;
  // The frame step; a race end asked for during it takes effect once it is over.
  void onTimer() override;
  // The canvas's stylus handling; a race end asked for by the listener takes effect after it.
  void onMouse(UINT message, WPARAM keyFlags, int x, int y, int phase) override;

  // Race set-up: settings, view and fonts, the race page, the track, the vehicles on the grid, the
  // scenes and the camera. Called once by the frame.
  void setupRace(const std::vector<std::u16string>& paintings, const std::vector<std::u16string>& tracks,
                 int vehicleIndex, int paintingCount, int trackIndex, LPCWSTR player);
  void releaseRace();
  // The progress panel drawn during set-up.
  void onProgress(LPCWSTR message, int percent);
  void drawProgress(LPCWSTR message, int percent);

  // The track (its page, road, walls, panorama, lights, decor and collision grid) and its minimap.
  // False when the track cannot be raced (a box has said why).
  bool buildTrack(LPCWSTR folder, LPCWSTR name);
  void buildTrackDecor();
  void createMinimap();
  // centre(s + 1) - centre(s).
  void segmentDirection(int s, velodrift::engine::Vector3& out) const;

  // The race loop.
  void update(float dt) override;
  void afterRender(float dt) override { drawHud(dt); }
  void drawHud(float dt);
  void onFpsReport(float dt) override;
  void controlPlayer(float dt);
  void collideBikes();
  void updateVisibleSegments();
  bool isSegmentShown(int s) const;
  void setCameraView(int view);
  // The frame-rate text (taking the reading while it is on), "[DEMO]" in an exercise race, and the
  // wrong-way sign; drawReportTexts draws the last report's texts again every frame.
  void drawFrameRate();
  void drawReportTexts();
  // The race page's buttons keep the room their labels need inside the view (the page's sizes are scaled
  // with the view, the letters of the one font are not).
  void fitButtons();
  // What the texts of the race view keep clear of: the minimap's square and the buttons.
  std::vector<RECT> shownPlaces() const;
  // The minimap's square at the top right of the view.
  RECT minimapSquare() const;
  // placeRaceText in this view with the font selected into dc.
  std::vector<PlacedLine> placeText(HDC dc, const std::u16string& text, int x, int y, bool upward,
                                    std::vector<RECT>& taken) const;
  void onStylus(UINT message);
  void drawPanorama(velodrift::engine::Image* target);
  // Asks the frame to end the race once the step under way is over (the frame's end destroys this
  // window and its drawing resources).
  void endRace(int outcome);

  // Listeners: the stylus, keys (nothing), and the main scene's background.
  void onMouse(velodrift::engine::Window* window, UINT message, WPARAM keys, int x, int y) override;
  void onKey(velodrift::engine::Window* window, UINT message, WPARAM virtualKey) override {
    (void)window, (void)message, (void)virtualKey;
  }
  void beforeBackground(velodrift::engine::Image* target) override { (void)target; }
  void afterBackground(velodrift::engine::Image* target) override;

  GameFrame* frame;
  std::u16string resourcesFolder;
  BYTE ready = 0;
  BYTE raceRunning = 0;
  HDC windowDC = nullptr;
  HDC backDC = nullptr;
  BYTE fpsDisplayOn = 0;
  float fpsSum = 0.0f;
  int fpsCount = 0;
  BYTE wrongWay = 0;
  float sensitivity = 1.0f;
  int insetSteps = 0;
  BYTE decorOn = 1;
  int lightStep = -1;
  HBRUSH backgroundBrush = nullptr;
  int viewWidth = 0;
  int viewHeight = 0;
  velodrift::engine::Camera* camera = nullptr;
  velodrift::engine::Scene3D* mainScene = nullptr;
  velodrift::engine::Scene* sceneGUI2D = nullptr;
  velodrift::engine::Scene* sceneGUI = nullptr;
  velodrift::engine::Sprite* lightSprite = nullptr;
  velodrift::engine::Group2D* wrongWaySign = nullptr;
  int lapsLeft = 2;
  int laps = 2;
  int nextCheckpoint = 0;
  int checkpoints[6] = {};
  int rivalCount = kRivalCount;
  Vehicle** vehicles = nullptr;  // rivalCount rivals, then the player
  Vehicle* player = nullptr;

  // The track.
  int segmentCount = 0;
  velodrift::engine::Vector3* segmentCentres = nullptr;
  float trackLength = 0.0f;
  float averageSegmentLength = 0.0f;
  float roadHalfWidth = 0.0f;
  float roadHalfWidthSq = 0.0f;
  int segmentsInView = 0;
  std::uint32_t fumeColour = 0;
  BYTE hasFume = 0;
  float averageAltitude = 0.0f;
  velodrift::engine::Group3D* trackGroup = nullptr;
  velodrift::engine::Mesh* trackMesh = nullptr;
  velodrift::engine::Mesh* wallMesh = nullptr;
  velodrift::engine::CollisionGrid* collisionGrid = nullptr;
  velodrift::engine::Image* panoramaImage = nullptr;  // in its texture, which the texture cache keeps
  velodrift::engine::Texture* trafficLights[4] = {};
  float farClip = 400.0f;

  std::u16string trackName;
  std::u16string paintingName;
  std::u16string playerName;
  int cameraView = 0;
  int cameraViewCount = 8;
  int viewCycle = 0;
  int firstShown = 0;
  int lastShown = 0;
  BYTE shownWraps = 0;
  Minimap* minimap = nullptr;
  HFONT hudFont = nullptr;
  int hudFontHeight = 0;

  std::u16string rateText;      // the frame-rate text of the last report; empty while the display is off
  std::vector<RECT> hudPlaces;  // where the head-up display's lines were last drawn
  int endAsked = -1;            // the outcome of a race end asked for during a step, else -1
  std::vector<velodrift::engine::Texture*> plainBoards;  // the banners' own pictures, owned
  // A new copy of the roadside board model of that file loaded at that scale: each model is read once a
  // race (a track of many boards reads it no more often), and each board is a copy of its own. Null when
  // the model cannot be read, or when the models held have no room for another copy (said once).
  velodrift::engine::Group3D* boardModel(LPCWSTR folder, LPCWSTR file, float scale);

 private:
  std::map<std::pair<std::u16string, float>, velodrift::engine::Group3D*> boardModels_;  // read once, owned
  class ProgressPanel : public velodrift::engine::ProgressListener {
   public:
    explicit ProgressPanel(GameCanvas* canvas) : canvas_(canvas) {}
    void report(LPCWSTR message, LPCWSTR source, int percent) override;

   private:
    GameCanvas* canvas_;
  };
  void shareGuiTarget();
  void unshareGuiTarget();
  void measureVehicles();
  void endAskedRace();
  // The race page or the track refused (no road, too few segments, a page or model that cannot be read):
  // a box saying why (none when a box has said it already), then the race goes back to the intro.
  void refuseTrack(LPCWSTR why);

  ProgressPanel progressPanel_{this};
  velodrift::engine::Image* ownGuiImage_ = nullptr;  // sceneGUI2D's own image while it draws into the main scene's
  HFONT ownHudFont_ = nullptr;
  bool refused_ = false;
};

}  // namespace velodrift::game
