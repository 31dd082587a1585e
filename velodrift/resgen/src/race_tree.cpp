// The race's resources: per track the road model, the track page with every key the race reads, the
// road and wall pictures, the sky panorama and the music; the shared start lights, billboard models
// and advertisement pictures (scenes.zip); and the race page with its head-up pictures and whistles.
#include <algorithm>
#include <cmath>
#include <map>

#include "mesh_shapes.h"
#include "race_tree.h"
#include "velodrift/resgen/drawing.h"
#include "velodrift/resgen/files.h"
#include "velodrift/resgen/game_tree.h"
#include "velodrift/resgen/model3ds.h"

namespace velodrift::resgen {

namespace {

constexpr double kPi = 3.14159265358979;

std::uint32_t mix(std::uint32_t a, std::uint32_t b, double t) {
  auto ch = [&](int shift) {
    const double va = (a >> shift) & 0xFF, vb = (b >> shift) & 0xFF;
    return static_cast<int>(va + (vb - va) * t + 0.5);
  };
  return rgb(ch(16), ch(8), ch(0));
}

void disc(Picture& p, double cx, double cy, double r, std::uint32_t colour) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) p.at(x, y) = colour;
}

std::string colourText(std::uint32_t c) {
  return "(" + std::to_string((c >> 16) & 0xFF) + ";" + std::to_string((c >> 8) & 0xFF) + ";" +
         std::to_string(c & 0xFF) + ")";
}

// How a track looks and runs.
struct Look {
  const char* name;
  int segments;
  double radius;                          // of the centre line
  double curves[2];                       // how far the centre line swings in and out (2 and 3 waves a lap)
  double hills[2];                        // heights of the hills (2 and 5 waves a lap)
  std::uint32_t sky, hillColour, ground;  // the ground is also the colour beside the panorama
  double skylineHeight, skylineBumps;
  const char* fume;
  const char* zigzag;
};

const Look kLooks[] = {
    {"Ring",
     240,
     150.0,
     {0.18, 0.08},
     {2.0, 0.0},
     rgb(70, 120, 210),
     rgb(60, 110, 60),
     rgb(70, 120, 60),
     10,
     3,
     nullptr,
     nullptr},
    {"Hills",
     280,
     170.0,
     {0.12, 0.14},
     {14.0, 4.0},
     rgb(90, 140, 200),
     rgb(50, 90, 50),
     rgb(60, 100, 50),
     24,
     5,
     nullptr,
     "side:2, maxXZOffset:0.4, maxYOffset:0.5"},
    {"Dunes",
     220,
     140.0,
     {0.2, 0.1},
     {6.0, 3.0},
     rgb(200, 170, 120),
     rgb(190, 150, 90),
     rgb(200, 170, 110),
     14,
     4,
     "(200;180;140)",
     "side:2, maxXZOffset:0, maxYOffset:0.8"},
};

const Look& lookOf(const std::string& name) {
  for (const Look& l : kLooks)
    if (name == l.name) return l;
  return kLooks[0];
}

// Lateral places of a cross-section's 8 vertices (to the right of the way the track runs) and their
// heights: the outer verges rise a little.
constexpr float kAcross[8] = {16.0f, 12.8f, 8.0f, 3.2f, -3.2f, -8.0f, -12.8f, -16.0f};
constexpr float kRise[8] = {1.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 1.2f};

Vec3 centreLine(const Look& look, int s, int n) {
  const double a = 2 * kPi * s / n;
  const double r = look.radius * (1.0 + look.curves[0] * std::sin(2 * a + 0.5) + look.curves[1] * std::cos(3 * a));
  const double y = look.hills[0] * std::sin(2 * a) + look.hills[1] * std::sin(5 * a + 1.0);
  return {static_cast<float>(r * std::cos(a)), static_cast<float>(y), static_cast<float>(r * std::sin(a))};
}

// A sky panorama 256 x 64: sky, a skyline of the track's hills and the ground.
Picture skybox(const Look& look, Random& random) {
  Picture p(256, 64);
  for (int y = 0; y < 64; ++y) p.fill(0, y, 256, 1, mix(look.sky, shade(look.sky, 60), y / 63.0));
  const double phase = random.below(100) * 0.1;
  for (int x = 0; x < 256; ++x) {
    // Whole waves around the 256 columns, so that the panorama joins up when it scrolls.
    const double a = 2 * kPi * x / 256.0;
    const int top = 40 - static_cast<int>(look.skylineHeight * (0.6 + 0.4 * std::sin(look.skylineBumps * a + phase)) *
                                          (0.7 + 0.3 * std::cos(3 * a)));
    p.fill(x, top, 1, 64 - top, look.hillColour);
  }
  p.fill(0, 56, 256, 8, shade(look.hillColour, -30));
  // Clouds a shade off white, so that the race's white texts over the sky stay readable on them.
  for (int i = 0; i < 6; ++i)
    disc(p, 20 + random.below(216), 6 + random.below(14), 3 + random.below(3), rgb(222, 228, 240));
  return p;
}

// The road picture: along the track (u) it repeats every two segments, across it (v) run the grass,
// the kerbs at the edges (v 0.1875 and 0.8125) and the dashed middle line.
Picture roadPicture(std::uint32_t ground) {
  Picture p(64, 64, rgb(80, 80, 86));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double v = (y + 0.5) / 64.0;
      std::uint32_t c = ((x * 7 + y * 13) % 5 == 0) ? rgb(92, 92, 98) : rgb(80, 80, 86);
      if (v < 0.17 || v > 0.83) c = ((x + y) % 3 == 0) ? shade(ground, 15) : ground;
      else if (v < 0.2 || v > 0.8) c = (x / 16) % 2 ? rgb(220, 30, 30) : rgb(240, 240, 240);
      else if (std::fabs(v - 0.5) < 0.02 && x < 32) c = rgb(240, 240, 240);
      p.at(x, y) = c;
    }
  return p;
}

// The side walls' picture (a 24-bit BMP): the verges at the top and bottom, the wall's stripes
// between v 0.1875 and 0.3125.
Picture wallPicture(std::uint32_t ground) {
  Picture p(64, 64, ground);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double v = (y + 0.5) / 64.0;
      if (v >= 0.17 && v <= 0.33) p.at(x, y) = (x / 8) % 2 ? rgb(230, 230, 230) : rgb(30, 60, 200);
      else if ((x * 5 + y * 3) % 7 == 0) p.at(x, y) = shade(ground, -20);
    }
  return p;
}

// The start lights: 0 all dark, 1 red, 2 red and yellow, 3 green.
Picture trafficLight(int step) {
  Picture p(32, 64, rgb(20, 20, 20));
  p.fill(0, 0, 32, 2, rgb(90, 90, 90));
  p.fill(0, 62, 32, 2, rgb(90, 90, 90));
  const std::uint32_t on[3] = {rgb(255, 40, 30), rgb(255, 210, 0), rgb(40, 230, 60)};
  const bool lit[4][3] = {{false, false, false}, {true, false, false}, {true, true, false}, {false, false, true}};
  for (int k = 0; k < 3; ++k) disc(p, 15.5, 11 + k * 20, 8, lit[step][k] ? on[k] : shade(on[k], -190));
  return p;
}

// An advertisement of the given size: a coloured field, a frame and stripes of "letters".
Picture advert(int w, int h, std::uint32_t field, std::uint32_t ink) {
  Picture p(w, h, field);
  p.fill(0, 0, w, 2, ink);
  p.fill(0, h - 2, w, 2, ink);
  p.fill(0, 0, 2, h, ink);
  p.fill(w - 2, 0, 2, h, ink);
  const int rows = h >= w ? 4 : 1;
  for (int r = 0; r < rows; ++r)
    for (int x = 6; x + 4 < w - 4; x += 7) p.fill(x, h / (rows + 1) * (r + 1) - 3, 4, 6, ink);
  return p;
}

// A roadside board: a double-sided board in the x-y plane (material "board", the whole picture on
// it, read from +z), its long side along x, on posts.
std::string boardModel(float width, float height, float lift, bool banner) {
  Model3DS model;
  Material3DS board;
  board.name = "board";
  board.diffuse = Colour3DS{rgb(255, 255, 255), false};
  board.twoSided = true;
  Material3DS post;
  post.name = "post";
  post.diffuse = Colour3DS{rgb(120, 120, 130), false};
  model.materials = {board, post};
  Mesh3DS face;
  face.name = "board";
  face.material = "board";
  const float x = width / 2, y0 = lift, y1 = lift + height;
  // Read from +z, the picture's left edge is at +x.
  face.vertices = {{x, y1, 0.0f}, {-x, y1, 0.0f}, {-x, y0, 0.0f}, {x, y0, 0.0f}};
  face.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  for (const Vec3& side : {Vec3{0.0f, 0.0f, 1.0f}, Vec3{0.0f, 0.0f, -1.0f}}) {
    addFace(face, 0, 1, 2, side);
    addFace(face, 0, 2, 3, side);
  }
  model.meshes.push_back(face);
  if (lift > 0.0f) {
    const float px = banner ? x : x * 0.6f, half = std::min(0.04f, width * 0.02f) + 0.02f;
    model.meshes.push_back(box("postL", "post", {px, lift / 2, 0.0f}, {half, lift / 2, half}));
    model.meshes.push_back(box("postR", "post", {-px, lift / 2, 0.0f}, {half, lift / 2, half}));
  }
  return write3ds(model);
}

std::string racePage() {
  return "# The race page: the 3-D scene of the track, the wrong-way sign, the start light, the buttons and the "
         "whistles.\n"
         "mainScene = type:Scene3D, x:0, y:0, width:100%, height:100%, bkgColor:(0;0;0), ambient:(100;100;100)\n"
         "sun = type:Light, container:mainScene, dir:(-0.4;-1;0.6), color:(255;250;235)\n"
         "sceneGUI2D = type:Scene2D, x:0, y:0, width:100%, height:100%\n"
         "txtWrongway = type:Group2D, container:sceneGUI2D, scale:1.0, texture:wrongway.bmp, visible:0\n"
         "sceneGUI = type:SceneSprite, x:0, y:0, width:100%, height:100%\n"
         "light = type:Sprite, container:sceneGUI, x:104, y:128, width:32, height:64, "
         "texture:light.jpg\n"
         "fpsButton = type:Sprite, container:sceneGUI, x:0, y:0, width:28, height:16, text:FPS, "
         "textColor:(255;255;255), textAlignment:CENTER, frame:(255;255;255)\n"
         "btnExitRacing = type:Sprite, container:sceneGUI, x:196, y:296, width:40, height:20, texture:exit.bmp, "
         "bright:exit_bright.bmp, GUIType:button, text:EXIT, textAlignment:CENTER, textColor:(255;255;255)\n"
         "whistle0 = type:WaveSound, src:whistle0.wav\n"
         "whistle1 = type:WaveSound, src:whistle1.wav\n";
}

// The wrong-way sign: white on red.
Picture wrongWayPicture() {
  Picture p(96, 24, rgb(200, 20, 20));
  p.fill(0, 0, 96, 2, rgb(255, 255, 255));
  p.fill(0, 22, 96, 2, rgb(255, 255, 255));
  for (int x = 8; x < 88; x += 10) p.fill(x, 7, 6, 10, rgb(255, 255, 255));
  return p;
}

}  // namespace

std::string trackPage(const std::string& prefix, const std::string& name, float radius) {
  const Look& look = lookOf(name);
  std::string page = "# The track \"" + name + "\": its road, its settings, its decor and its music.\n";
  page += "grpTrack = type:Group3D, container:mainScene, model:" + prefix + "_" + name +
          ".3ds, radius:" + std::to_string(radius) + "\n";
  page += "track.music = type:WaveSound, src:" + name + "_music.wav\n";
  page += "scene.bkgColor = " + colourText(look.ground) + "\n";
  page += "env.ambientColor = (110;110;110)\n";
  if (look.fume) page += std::string("env.fumeColor = ") + look.fume + "\n";
  if (look.zigzag) page += std::string("track.zigzagside = ") + look.zigzag + "\n";
  page +=
      "track.guardrailH = 1.5\n"
      "track.widthAdjust = 1.0\n"
      "track.hasMask = 0\n"
      "scene.haze = " +
      colourText(shade(look.sky, 70)) +
      "\n"
      "track.averageAltitude = 50\n"
      "scene.meshPrecision = 1\n"
      "scene.bannerTextColor = (255;255;255)\n"
      "scene.bannerBkgColor = (190;30;30)\n"
      "scene.billboard = side:alternate, interval:12, repeat:2, contents:(ad_banner.jpg; ad_side.jpg; "
      "ad_tall.jpg; ad_square.jpg)\n";
  return page;
}

TrackModel trackModel(const std::string& name, int segments) {
  const Look& look = lookOf(name);
  const int n = segments > 0 ? segments : look.segments;
  Mesh3DS road;
  road.name = "track";
  std::vector<Vec3> centres;
  for (int s = 0; s < n; ++s) centres.push_back(centreLine(look, s, n));
  for (int s = 0; s < n; ++s) {
    const Vec3& ahead = centres[static_cast<size_t>((s + 1) % n)];
    const Vec3& behind = centres[static_cast<size_t>((s + n - 1) % n)];
    double tx = ahead[0] - behind[0], tz = ahead[2] - behind[2];
    const double len = std::sqrt(tx * tx + tz * tz);
    if (len > 0) tx /= len, tz /= len;
    const Vec3& c = centres[static_cast<size_t>(s)];
    for (int k = 0; k < 8; ++k)
      road.vertices.push_back(
          {c[0] + kAcross[k] * static_cast<float>(tz), c[1] + kRise[k], c[2] - kAcross[k] * static_cast<float>(tx)});
  }
  // Faces 14s + 2k and 14s + 2k + 1 join vertices k and k + 1 of this section and the next, seen from
  // above.
  for (int s = 0; s < n; ++s) {
    const int t = (s + 1) % n;
    for (int k = 0; k < 7; ++k) {
      const auto a = static_cast<std::uint16_t>(8 * s + k), b = static_cast<std::uint16_t>(8 * s + k + 1);
      const auto c = static_cast<std::uint16_t>(8 * t + k), d = static_cast<std::uint16_t>(8 * t + k + 1);
      addFace(road, a, b, c, {0.0f, 1.0f, 0.0f});
      addFace(road, b, d, c, {0.0f, 1.0f, 0.0f});
    }
  }
  // Centred on its box, whose longest half-side is the page's radius, so the loader's fitting keeps it.
  Vec3 lo = road.vertices[0], hi = road.vertices[0];
  for (const Vec3& v : road.vertices)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  float radius = 0.0f;
  for (int k = 0; k < 3; ++k) radius = std::max(radius, (hi[k] - lo[k]) / 2);
  for (Vec3& v : road.vertices)
    for (int k = 0; k < 3; ++k) v[k] -= (lo[k] + hi[k]) / 2;
  Model3DS model;
  model.meshes.push_back(road);
  return TrackModel{write3ds(model), radius};
}

void addRaceFiles(std::vector<GameFile>& files, Random& random) {
  auto add = [&](const std::string& path, std::string data, const std::string& archive = "") {
    files.push_back(GameFile{path, std::move(data), archive});
  };
  const std::string zip = "scenes/scenes.zip";
  // Melodies of the tracks, each a few bars.
  const std::map<std::string, std::vector<double>> tunes = {
      {"Ring", {330, 392, 440, 392, 330, 294, 330, 392}},
      {"Hills", {262, 330, 392, 523, 392, 330, 262, 196}},
      {"Dunes", {440, 415, 392, 370, 349, 370, 392, 415}},
  };
  for (const TrackInfo& t : kGameTracks) {
    const Look& look = lookOf(t.name);
    const TrackModel model = trackModel(t.name, 0);
    add(std::string("scenes/") + t.prefix + "_" + t.name + ".properties", trackPage(t.prefix, t.name, model.radius));
    add(std::string("scenes/") + t.prefix + "_" + t.name + ".3ds", model.bytes);
    add(std::string("scenes/") + t.name + "_skybox.jpg", jpegFile(skybox(look, random), 90));
    add(std::string("scenes/") + t.name + "_track.jpg", jpegFile(roadPicture(look.ground), 90));
    add(std::string("scenes/") + t.name + "_coulisse.bmp", bmpFile(wallPicture(look.ground), 24));
    std::vector<Tone> tune;
    for (double hz : tunes.at(t.name)) tune.push_back(Tone{hz, hz, 0.3, 0.3});
    add(std::string("scenes/") + t.name + "_music.wav", wavFile(tune, 11025), zip);
  }
  // Shared by every track.
  for (int i = 0; i < 4; ++i)
    add("scenes/common/trafficlight" + std::to_string(i) + ".jpg", jpegFile(trafficLight(i), 90));
  add("scenes/common/bb_banner.3ds", boardModel(2.0f, 0.25f, 1.2f, true), zip);
  add("scenes/common/bb_sidealong.3ds", boardModel(2.0f, 0.8f, 0.3f, false), zip);
  add("scenes/common/bb_vertical.3ds", boardModel(1.0f, 2.0f, 0.0f, false), zip);
  add("scenes/common/bb_square.3ds", boardModel(1.6f, 1.6f, 0.6f, false), zip);
  add("scenes/ads/ad_banner.jpg", jpegFile(advert(256, 32, rgb(250, 210, 0), rgb(20, 20, 120)), 90), zip);
  add("scenes/ads/ad_side.jpg", jpegFile(advert(80, 32, rgb(30, 140, 220), rgb(255, 255, 255)), 90), zip);
  add("scenes/ads/ad_tall.jpg", jpegFile(advert(32, 64, rgb(230, 90, 20), rgb(255, 255, 255)), 90), zip);
  add("scenes/ads/ad_square.jpg", jpegFile(advert(64, 64, rgb(40, 170, 80), rgb(255, 255, 255)), 90), zip);
  // The race page.
  add("GUI/VDCanvas.properties", racePage());
  add("GUI/light.jpg", jpegFile(trafficLight(0), 90));
  add("GUI/wrongway.bmp", bmpFile(wrongWayPicture()));
  add("GUI/exit.bmp", bmpFile(button(rgb(150, 30, 30))));
  add("GUI/exit_bright.bmp", bmpFile(button(rgb(240, 90, 90))));
  add("GUI/whistle0.wav", wavFile({Tone{1200, 1200, 0.25, 0.5}}, 11025));
  add("GUI/whistle1.wav", wavFile({Tone{1800, 1800, 0.6, 0.5}}, 11025));
}

}  // namespace velodrift::resgen
