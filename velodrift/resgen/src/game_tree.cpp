// The game's resources: the menu pages' pictures and sounds, the manual, the vehicles and the tracks'
// page files and panoramas (the menu pages' text is in menu_pages.cpp).
#include "velodrift/resgen/game_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "compat/base/devpath.h"
#include "compat/base/made_record.h"
#include "compat/base/savefile.h"
#include "menu_pages.h"
#include "mesh_shapes.h"
#include "race_tree.h"
#include "velodrift/engine/resources.h"
#include "velodrift/resgen/drawing.h"
#include "velodrift/resgen/files.h"
#include "velodrift/resgen/model3ds.h"
#include "write_files.h"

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
  files.back().choices = true;  // the chosen track, bike and name
  add("GUI/PlayingMenu.properties", playingMenuPage());
  add("GUI/back.properties", backPage());
  add("GUI/scoreboard.properties", scoreboardPage());
  add("GUI/gsetting.properties", settingsPage());
  files.back().choices = true;  // the settings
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
  add("GUI/manual/index.properties", manualIndexPage(), manual);
  add("GUI/manual/controls.properties", manualControlsPage(), manual);
  add("GUI/manual/menus.properties", manualMenusPage(), manual);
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

namespace {

// A folder open for use with the *at calls; closed when it goes.
class Folder {
 public:
  explicit Folder(int fd = -1) : fd_(fd) {}
  Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Folder& operator=(Folder&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool isLink(int folder, const std::string& name) {
  struct stat st;
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Where a resource is written: its folder, open, and its own name in it.
struct Place {
  Folder folder;
  std::string name;
  bool linked = false;  // a folder on the way is a symbolic link: nothing is written
};

// The folder of `relative` (a path below the resources folder, "/" between folders) reached from the
// resources folder without following a link, each missing folder made on the way.
Place placeOf(const Folder& resources, const std::string& relative, std::string& error) {
  Place place;
  Folder at(::dup(resources.fd()));
  std::size_t from = 0;
  for (std::size_t slash; (slash = relative.find('/', from)) != std::string::npos; from = slash + 1) {
    const std::string name = relative.substr(from, slash - from);
    if (::mkdirat(at.fd(), name.c_str(), orv::base::kNewFolderMode) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + relative.substr(0, slash) + ": " + std::strerror(errno);
      return place;
    }
    const int next = ::openat(at.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int err = errno;
      place.linked = isLink(at.fd(), name);
      if (!place.linked) error = "cannot open the folder " + relative.substr(0, slash) + ": " + std::strerror(err);
      return place;
    }
    at = Folder(next);
  }
  place.folder = std::move(at);
  place.name = relative.substr(from);
  return place;
}

}  // namespace

bool writeGameTree(const std::string& resourcesDir, bool onlyMissing, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(resourcesDir, ec);
  const Folder resources(::open(resourcesDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (resources.fd() < 0) {
    const int err = errno;
    if (isLink(AT_FDCWD, resourcesDir)) return true;  // nothing is written through it
    error = "cannot open the folder " + resourcesDir + ": " + std::strerror(err);
    return false;
  }
  return writeGameTreeAt(resources.fd(), resourcesDir, onlyMissing, error);
}

namespace {

// --- The record of what was made ---

}  // namespace

std::uint64_t archiveHash(const std::vector<ArchiveMember>& members) {
  std::uint64_t hash = orv::base::kMadeHashStart;
  for (const ArchiveMember& m : members) {
    hash = orv::base::madeHash(std::string_view(m.name.c_str(), m.name.size() + 1), hash);
    hash = orv::base::madeHash(std::to_string(m.data.size()) + ":", hash);
    hash = orv::base::madeHash(m.data, hash);
  }
  return hash;
}

namespace {

// The same hash of the archive open as `fd`, read through its members (within the bounds the game
// reads an archive in); false when it is no whole zip archive.
bool archiveHashOf(int fd, std::uint64_t& hash) {
  int own = ::dup(fd);
  if (own < 0) return false;
  if (::lseek(own, 0, SEEK_SET) != 0) {
    ::close(own);
    return false;
  }
  zlib_filefunc64_def io;
  fill_fopen64_filefunc(&io);
  io.opaque = &own;
  io.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf {
    int* fd = static_cast<int*>(opaque);
    std::FILE* stream = ::fdopen(*fd, "rb");
    if (stream) *fd = -1;  // the stream's now
    return stream;
  };
  unzFile zip = unzOpen2_64("archive", &io);
  if (own >= 0) ::close(own);
  if (!zip) return false;
  std::vector<ArchiveMember> members;
  long long total = 0;
  int code = unzGoToFirstFile(zip);
  for (; code == UNZ_OK && members.size() < static_cast<std::size_t>(engine::kMaxArchiveMembers);
       code = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[engine::kMaxMemberName + 1];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename > engine::kMaxMemberName || unzOpenCurrentFile(zip) != UNZ_OK)
      break;
    ArchiveMember member{std::string(name, info.size_filename), ""};
    char buffer[8192];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0 &&
           member.data.size() + n <= static_cast<std::size_t>(engine::kMaxMemberBytes) &&
           (total += n) <= engine::kMaxArchiveBytes)
      member.data.append(buffer, static_cast<std::size_t>(n));
    if (unzCloseCurrentFile(zip) != UNZ_OK || n != 0) break;
    members.push_back(std::move(member));
  }
  unzClose(zip);
  if (code != UNZ_END_OF_LIST_OF_FILE) return false;
  hash = archiveHash(members);
  return true;
}

// What the system said of a read of the file open as `fd` that failed (a bad block, a device gone), empty
// when the whole file reads: an archive that cannot be read tells nothing of what it holds.
std::string readFailure(int fd) {
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) return "";
    at += n;
  }
}

// The folder at `relative` (below the resources folder, "" for itself), reached without following a link
// and never made; -1 in the Folder when it cannot be.
Folder folderAt(const Folder& resources, const std::string& relative) {
  Folder at(::dup(resources.fd()));
  std::size_t from = 0;
  while (at.fd() >= 0 && from < relative.size()) {
    std::size_t slash = relative.find('/', from);
    if (slash == std::string::npos) slash = relative.size();
    at = Folder(::openat(at.fd(), relative.substr(from, slash - from).c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    from = slash + 1;
  }
  return at;
}

}  // namespace

bool writeGameTreeAt(int resourcesFolder, const std::string& resourcesDir, bool onlyMissing, std::string& error) {
  return writeFilesAt(resourcesFolder, resourcesDir, gameFiles(), onlyMissing, error);
}

bool writeFilesAt(int resourcesFolder, const std::string& resourcesDir, const std::vector<GameFile>& all,
                  bool onlyMissing, std::string& error) {
  namespace fs = std::filesystem;
  const Folder resources(::dup(resourcesFolder));
  if (resources.fd() < 0) {
    error = "cannot open the folder " + resourcesDir + ": " + std::strerror(errno);
    return false;
  }
  // Each file or archive in turn: nothing is written through a symbolic link, at the file's name or at
  // a folder on its way (nor into a file that is there with onlyMissing, links and pipes included).
  std::map<std::string, std::vector<ArchiveMember>> archives;
  struct Entry {
    std::string path;
    const GameFile* file;  // null: an archive
  };
  std::vector<Entry> files;
  for (const GameFile& f : all) {
    if (f.archive.empty()) {
      files.push_back({f.path, &f});
      continue;
    }
    // The member's name is its path below the archive's folder.
    const std::string folder = fs::path(f.archive).parent_path().generic_string() + "/";
    if (archives.find(f.archive) == archives.end()) files.push_back({f.archive, nullptr});
    archives[f.archive].push_back(ArchiveMember{f.path.substr(folder.size()), f.data});
  }
  // What a save cut short left half done goes first.
  // Only this game writes its resources, one start at a time, so no such part is another save's.
  std::map<std::string, std::vector<std::string>> saved = {{"", {kMadeRecord}}};  // folder -> names saved there
  for (const Entry& entry : files) {
    const std::size_t slash = entry.path.rfind('/');
    saved[slash == std::string::npos ? "" : entry.path.substr(0, slash)].push_back(
        slash == std::string::npos ? entry.path : entry.path.substr(slash + 1));
  }
  for (const auto& [f, names] : saved)
    if (const Folder at = folderAt(resources, f); at.fd() >= 0) orv::base::clearSaveParts(at.fd(), names);
  orv::base::MadeFolder made(resources.fd(), kMadeRecord);
  // A record that is there and cannot be read says nothing of what the files hold: only the missing
  // ones are made.
  const std::string recordPath = (fs::path(resourcesDir) / kMadeRecord).string();
  const bool unread = !made.unreadable().empty();
  made.tellUnreadable("velodrift", recordPath);
  // A tree made before the record was kept holds only what the game made there.
  const bool earlier = !made.found();
  bool ok = true;
  for (const Entry& entry : files) {
    const std::string& path = entry.path;
    Place place = placeOf(resources, path, error);
    if (place.linked) continue;
    if (place.folder.fd() < 0) {
      ok = false;
      break;
    }
    const std::uint64_t hash = entry.file ? orv::base::madeHash(entry.file->data) : archiveHash(archives[path]);
    struct stat st;
    const bool there = ::fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && !S_ISREG(st.st_mode) && (onlyMissing || S_ISLNK(st.st_mode))) continue;
    if (there && onlyMissing && (unread || made.says(path, hash))) continue;  // this version's, or not known
    std::string bytes;
    if (!entry.file && !zipBytes((fs::path(resourcesDir) / path).string(), archives[path], bytes, error)) {
      ok = false;
      break;
    }
    const std::string& data = entry.file ? entry.file->data : bytes;
    const orv::base::MadeEntry now{hash, data.size()};
    const std::string shown = (fs::path(resourcesDir) / path).string();
    if (there && onlyMissing) {
      std::string cause, unreadable;
      // An archive is hashed through its members, which tells a read that fails from a damaged one only
      // when the file is read through first.
      const orv::base::MadeHasher hashArchive = [&unreadable](int fd, std::uint64_t& hash) {
        unreadable = readFailure(fd);
        return unreadable.empty() && archiveHashOf(fd, hash);
      };
      orv::base::MadeFinding finding = made.findAt(place.folder.fd(), place.name, path, now,
                                                   entry.file ? orv::base::MadeHasher() : hashArchive, &cause);
      if (!unreadable.empty()) {
        finding = orv::base::MadeFinding::kUnreadable;
        cause = unreadable;
      }
      // This version's bytes already (a start cut short before it recorded them).
      if (finding == orv::base::MadeFinding::kThisVersion) {
        made.made(path, now);
        continue;
      }
      // Changed since it was made (the player's choices saved in a page among them): kept as it is, and
      // the player's from now on; a file the game cannot tell it made is kept as well, but in a tree made
      // before the record was kept, where only a page of the player's choices is kept. One that cannot be
      // read is kept: nothing is known of what it holds.
      const bool choices = entry.file && entry.file->choices;
      if (finding == orv::base::MadeFinding::kChanged) {
        if (choices) made.forget(path);
        else made.keep(path, orv::base::MadeKept::kChanged, "velodrift", shown);
        continue;
      }
      if (finding == orv::base::MadeFinding::kUnreadable) {
        made.keep(path, orv::base::MadeKept::kUnreadable, "velodrift", shown, cause);
        continue;
      }
      if (finding == orv::base::MadeFinding::kUnknown && (!earlier || choices)) continue;
      // An earlier version's: made again, unless the player keeps it from being written.
      std::string why;
      const orv::base::MadeAgain again =
          made.makeAgain(place.folder.fd(), place.name, path, data, "velodrift", shown, &why);
      if (again == orv::base::MadeAgain::kKept) continue;
      if (again == orv::base::MadeAgain::kFailed) {
        error = "cannot write " + shown + ": " + why;
        ok = false;
        break;
      }
      made.made(path, now);
      continue;
    }
    std::string why;
    if (!orv::base::saveFileAt(place.folder.fd(), place.name, data, &why)) {
      error = "cannot write " + shown + ": " + why;
      ok = false;
      break;
    }
    made.made(path, now);
  }
  // What was made is recorded, also when a later file failed: the next start makes only the rest.
  std::string why;
  if (!made.save(&why, "velodrift", recordPath) && ok) {
    error = "cannot write " + recordPath + ": " + why;
    ok = false;
  }
  return ok;
}

}  // namespace velodrift::resgen
