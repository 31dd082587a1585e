// Building the race's track on the race canvas: the track page, the road mesh turned into segments
// with their centres, check points, length and width, the verges' roughening, the side walls, texture
// coordinates and materials, the sky panorama, the start lights, the banners and billboards, the
// collision grid and the minimap.
#include <cmath>

#include "compat/base/wtext.h"
#include "compat/ui/gdi.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/collision.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/math_scalar.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/renderer.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/engine/strings.h"
#include "velodrift/engine/texture.h"
#include "velodrift/game/game_canvas.h"
#include "velodrift/game/game_frame.h"
#include "velodrift/game/track.h"

using namespace velodrift::engine;

namespace velodrift::game {

namespace {

// A number of the track page (0 when the key is missing).
float number(Properties* page, LPCWSTR key) {
  LPCWSTR text = page ? page->getString(key) : nullptr;
  return text ? parseFloat(text) : 0.0f;
}

std::uint32_t colour(Properties* page, LPCWSTR key) {
  LPCWSTR text = page ? page->getString(key) : nullptr;
  return text ? parseColor(text) : 0;
}

// Across the road: texture rows of road vertices 1 to 6, and of the 8 side-wall vertices.
constexpr float kRoadV[8] = {0.0f, 0.0f, 0.1875f, 0.375f, 0.625f, 0.8125f, 1.0f, 0.0f};
constexpr float kWallV[8] = {0.005f, 0.1875f, 0.3125f, 0.1875f, 0.1875f, 0.3125f, 0.8125f, 0.995f};

// Translation to `at` times the rotation that takes `facing` onto `direction`.
Matrix4 standing(const Vector3& at, const Vector3& facing, const Vector3& direction) {
  Quaternion q;
  q.fromTo(facing, direction);
  Matrix4 m;
  m.fromQuaternion(q);
  m.setTranslation(at);
  return m;
}

}  // namespace

void GameCanvas::segmentDirection(int s, Vector3& out) const {
  const int n = segmentCount;
  if (n <= 0 || !segmentCentres) {
    out.clear();
    return;
  }
  s = ((s % n) + n) % n;
  out.subtract(segmentCentres[(s + 1) % n], segmentCentres[s]);
}

bool GameCanvas::buildTrack(LPCWSTR folder, LPCWSTR name) {
  const bool cross = frame && frame->vehicleKind == 1;
  // 1. The track page joins the race page. A page that cannot join has had its one box (the engine's,
  // naming it and why).
  if (!loadPage(folder, orv::base::wstrPrintf(cross ? u"CB_%s.properties" : u"SB_%s.properties", name).c_str(),
                false)) {
    refuseTrack(nullptr);
    return false;
  }
  Properties* page = getProperties();
  if (Renderer* renderer = mainScene->getRenderer()) renderer->setDepthSort(false);
  if (RenderTarget* target = mainScene->getRenderTarget()) target->setRenderListener(this);
  // 2. Background and environment.
  backgroundBrush = CreateSolidBrush(toColorRef(colour(page, u"scene.bkgColor")));
  farClip = cross ? 300.0f : 400.0f;
  mainScene->environment->ambient = colour(page, u"env.ambientColor");
  mainScene->environment->frontClip = 15.0f;
  mainScene->environment->backClip = farClip;
  // 3. The road.
  trackGroup = mainScene->findGroup(u"grpTrack");
  trackMesh = trackGroup ? trackGroup->findMesh(u"track") : nullptr;
  if (!trackMesh) {
    // A road model its loader could not make (a file that is no 3DS model, say) has had its box, which
    // names the file.
    refuseTrack(!trackGroup && refusedObject(u"grpTrack")
                    ? nullptr
                    : u"The racing track has no road mesh \"track\" in \"grpTrack\".");
    return false;
  }
  trackGroup->setEnvironmentEnabled(false);
  hasFume = page->getString(u"env.fumeColor") ? 1 : 0;
  fumeColour = colour(page, u"env.fumeColor");
  // 4. Segments. A road too short to hold its check points, or whose faces do not join its
  // cross-sections, cannot be raced.
  const int n = trackMesh->vertexCount() / 8;
  if (n < 25 || trackMesh->faceCount() < 14 * n) {
    refuseTrack(u"The racing track cannot be raced: its road needs at least 25 segments of 8 vertices and 14 faces.");
    return false;
  }
  if (n < 200 || n > 500)
    MessageBox(nullptr, u"The racing track must have 200 ~ 500 segments.", u"Error", MB_OK | MB_ICONEXCLAMATION);
  segmentCount = n;
  // 5. Laps and check points.
  laps = lapsLeft = frame && frame->exercise ? 1 : 2;
  nextCheckpoint = 0;
  checkpointSegments(n, checkpoints);
  // 6. Roughened verges.
  if (page->getString(u"track.zigzagside")) {
    const int side = page->getAttributeInt(u"track.zigzagside", u"side");
    const float m = page->getAttributeFloat(u"track.zigzagside", u"maxXZOffset");
    const float yMax = page->getAttributeFloat(u"track.zigzagside", u"maxYOffset");
    for (int s = 0; s < n; ++s) {
      float a = 0, b = 0, c = 0, d = 0;
      if (m != 0.0f) {
        a = randomFloat(-m, m), b = randomFloat(-m, m), c = randomFloat(-m, m), d = randomFloat(-m, m);
      }
      const float y1 = randomFloat(-yMax, yMax), y2 = randomFloat(-yMax, yMax);
      auto shift = [&](int k, float dx, float dy, float dz) {
        Vector3& p = trackMesh->vertexAt(8 * s + k)->position;
        p.x += dx, p.y += dy, p.z += dz;
      };
      if (side == 0 || side == 2)
        for (int k : {0, 1}) shift(k, a, y1, c);
      if (side == 1 || side == 2)
        for (int k : {6, 7}) shift(k, b, y2, d);
    }
  }
  // 7. Side walls: the wall mesh takes copies of the road's vertices, with 3 and 4 raised over the
  // road's edges, reversed copies of the edge strips and the verges themselves.
  wallMesh = nullptr;
  if (decorOn) {
    const float h = number(page, u"track.guardrailH");
    auto* wall = new Mesh();
    wall->setName(u"coulisse");
    for (int s = 0; s < n; ++s) {
      for (int k = 0; k < 8; ++k) {
        const int from = k == 3 ? 2 : (k == 4 ? 5 : k);
        Vertex* copy = trackMesh->vertexAt(8 * s + from)->clone();
        if (k == 3 || k == 4) copy->position.y += h;
        copy->owner = wall;
        wall->appendVertex(copy);
      }
    }
    for (int s = n - 1; s >= 0; --s) {
      for (int f : {9, 8, 5, 4}) {
        const Face* road = trackMesh->faceAt(14 * s + f);
        wall->addFace(road->index[2], road->index[1], road->index[0]);
      }
      for (int f : {13, 12, 1, 0}) {
        auto* moved = static_cast<Face*>(trackMesh->faces.at(14 * s + f));
        trackMesh->faces.removeAt(14 * s + f);
        moved->owner = wall;
        wall->appendFace(moved);
      }
    }
    trackGroup->addMesh(u"coulisse", wall);
    wallMesh = wall;
  }
  // 8. Centres, length and width, texture coordinates.
  segmentCentres = new Vector3[static_cast<size_t>(n)];
  float lengthSum = 0.0f, widthSum = 0.0f;
  float w = 0.0f, step = 0.1f;
  for (int s = 0; s < n; ++s) {
    Vector3& centre = segmentCentres[s];
    centre.sum(trackMesh->vertexAt(8 * s + 3)->position, trackMesh->vertexAt(8 * s + 4)->position);
    centre.scale(0.5f);
    if (s % 10 == 1) {
      Vector3 d;
      d.subtract(centre, segmentCentres[s - 1]);
      lengthSum += d.length();
    }
    Vector3 across;
    across.subtract(trackMesh->vertexAt(8 * s + 2)->position, trackMesh->vertexAt(8 * s + 5)->position);
    widthSum += across.lengthSquared();
    for (int k = 1; k <= 6; ++k) trackMesh->vertexAt(8 * s + k)->setTexCoords(static_cast<float>(s % 2), kRoadV[k]);
    if (wallMesh) {
      for (int k = 0; k < 8; ++k) wallMesh->vertexAt(8 * s + k)->setTexCoords(8.0f * w, kWallV[k]);
      w += step;
      if (w > 0.999f || w < 0.001f) step = -step;
    }
    if (s % 10 == 0 && progressListener) progressListener->report(u"Set up Track", u"GameCanvas", 100 * (s + 1) / n);
  }
  // 9.
  const float widthAdjust = number(page, u"track.widthAdjust");
  roadHalfWidthSq = widthSum / static_cast<float>(n) * widthAdjust * widthAdjust * 0.25f;
  roadHalfWidth = std::sqrt(roadHalfWidthSq);
  trackLength = 10.0f * lengthSum;
  averageSegmentLength = trackLength / static_cast<float>(n - 1);
  // A road whose sampled centres all coincide has no length: every segment is then in view.
  segmentsInView = averageSegmentLength > 0.0f && farClip / averageSegmentLength < static_cast<float>(n)
                       ? static_cast<int>(farClip / averageSegmentLength)
                       : n;
  // 10-11. Materials; the renderer skips the vertices the race hides.
  TextureCache* cache = getTextures();
  // An unlit material of the track's picture for a mesh whose hidden vertices the renderer skips.
  auto surface = [&](Mesh* mesh, LPCWSTR materialName, LPCWSTR pictureFormat) {
    mesh->segmentVisible = 1;
    auto* material = new Material3D();
    material->setName(materialName);
    trackGroup->addMaterial(materialName, material);
    mesh->material = material;
    material->shadingMode = 1;
    material->texture = cache->get(folder, orv::base::wstrPrintf(pictureFormat, name).c_str(), true, false);
    return material;
  };
  surface(trackMesh, u"track", u"%s_track.jpg");
  if (wallMesh) {
    Material3D* wallMaterial = surface(wallMesh, u"coulisse", u"%s_coulisse.bmp");
    wallMaterial->doubleSided = 1;
    if (number(page, u"track.hasMask") != 0.0f) {
      wallMaterial->opacityMap = wallMaterial->texture;
      wallMaterial->opacityMapIsMask = 1;
    }
  }
  // 12. Every segment shown until the loop says otherwise.
  firstShown = 0;
  lastShown = n - 1;
  shownWraps = 0;
  // 13. The panorama: ground and haze at its foot, turned a quarter like the race's scenes so that its
  // sky lies at the screen's left edge and its foot meets the ground colour beside it, sized.
  if (Texture* sky = cache->get(folder, orv::base::wstrPrintf(u"%s_skybox.jpg", name).c_str(), false, false);
      sky && sky->image && sky->image->hasPixels()) {
    paintHorizon(sky->image, colour(page, u"scene.bkgColor"), colour(page, u"scene.haze"));
    sky->rotateQuarter(false);
    const int turnedW = sky->image->width, turnedH = sky->image->height;
    const int newW = scaleInt(static_cast<int>(static_cast<float>(turnedW) * zoom * 1.5f));
    const int newH = scaleInt(static_cast<int>(static_cast<float>(turnedH) * zoom * 1.5f));
    if (newW > 0 && newH > 0) sky->resize(newW, newH, false);
    panoramaImage = sky->image;
  }
  // 14. The start lights.
  for (int i = 0; i < 4; ++i)
    trafficLights[i] =
        cache->get(folder, orv::base::wstrPrintf(u"..\\scenes\\common\\trafficlight%d.jpg", i).c_str(), false, false);
  // 15-17.
  buildTrackDecor();
  averageAltitude = number(page, u"track.averageAltitude") + 40.0f;
  collisionGrid = new CollisionGrid(trackGroup, number(page, u"scene.meshPrecision"), u"track", 64, 1, 64);
  if (!collisionGrid->whole()) {
    // A road whose faces the grid cannot hold would have no ground where they were left out.
    // Named where it is: on the store, else in the tracks' archive.
    LPWSTR given = page->getAttribute(u"grpTrack", u"model");
    const std::u16string model = given ? given : u"";
    freeString(given);
    const bool stored = storeHolds((std::u16string(folder) + u"\\" + model).c_str());
    reportDamagedFile(nullptr, stored ? u"resources\\scenes\\" + model : u"resources\\scenes\\scenes.zip",
                      orv::base::wstrPrintf(u"the road of \"%s\" covers more of the race's ground grid than it holds "
                                            u"(%lld entries at most)",
                                            model.c_str(), kMaxGridEntries));
    refuseTrack(nullptr);
    return false;
  }
  return true;
}

void GameCanvas::buildTrackDecor() {
  Properties* page = getProperties();
  const int n = segmentCount;
  const std::u16string models = resourcesFolder + u"scenes\\common";
  const std::u16string ads = resourcesFolder + u"scenes\\ads";
  // Check-point banners, facing the riders that come; the fifth check point has none.
  const std::uint32_t textColour = colour(page, u"scene.bannerTextColor");
  const std::uint32_t boardColour = colour(page, u"scene.bannerBkgColor");
  for (int k = 0; k <= 5; ++k) {
    if (k == 4) continue;
    const int g = checkpoints[k];
    Vector3 d;
    d.subtract(segmentCentres[g], segmentCentres[(g + 1) % n]);
    d.y = 0.0f;
    Billboard banner;
    if (!banner.load(Billboard::kBanner, models.c_str(), roadHalfWidth * 0.65f, this,
                     standing(segmentCentres[g], Vector3(0, 0, 1), d), boardColour, nullptr, nullptr))
      continue;
    banner.paintText(
        k == 5 ? std::u16string(u"START / FINISH").c_str() : orv::base::wstrPrintf(u"CHECK POINT %d", k + 1).c_str(),
        textColour, 15, textColour, 1);
    mainScene->addNode(u"banner", banner.node);
  }
  // Roadside advertisements.
  const BillboardSettings settings = parseBillboardSettings(page->getString(u"scene.billboard"));
  if (settings.contents.empty()) return;
  std::vector<Texture*> pictures;
  for (const std::u16string& file : settings.contents)
    pictures.push_back(getTextures()->get(ads.c_str(), file.c_str(), true, false));
  for (const BoardSlot& slot : billboardSlots(n, settings)) {
    Texture* picture = pictures[static_cast<size_t>(slot.content)];
    // A picture that could not be read has no ratio and no board.
    if (!picture || picture->sourceWidth <= 0 || picture->sourceHeight <= 0) continue;
    const int kind =
        billboardKind(static_cast<float>(picture->sourceWidth) / static_cast<float>(picture->sourceHeight));
    const int s = slot.segment;
    Vector3 d;
    d.subtract(segmentCentres[s], segmentCentres[s + 1]);
    d.y = 0.0f;
    const int side = settings.side >= 0 ? settings.side : slot.content % 2;
    Vector3 at = segmentCentres[s], facing(0, 0, 1);
    if (kind != Billboard::kBanner) {
      at = trackMesh->vertexAt(8 * s + (side == 0 ? 5 : 2))->position;
      if (kind == Billboard::kSideAlong) {
        at.moveTowards(segmentCentres[s], 0.08f);
        facing.set(1, 0, 0);
      } else {
        at.moveTowards(segmentCentres[s], -0.2f);
        facing.set(side == 0 ? 0.4f : -0.4f, 0, 0.6f);
      }
    }
    Billboard board;
    if (board.load(kind, models.c_str(), billboardSize(kind, roadHalfWidth), this, standing(at, facing, d), 0, picture,
                   nullptr))
      mainScene->addNode(u"ads", board.node);
  }
}

RECT GameCanvas::minimapSquare() const {
  const int a = scaleInt(56);
  return RECT{viewWidth - a, 0, viewWidth, a};
}

void GameCanvas::createMinimap() {
  minimap = new Minimap(backBufferDC(), minimapSquare(), segmentCount, segmentCentres);
}

}  // namespace velodrift::game
