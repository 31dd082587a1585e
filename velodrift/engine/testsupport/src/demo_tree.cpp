// The demo tree's pages, pictures, models, sounds and archive.
#include "velodrift/testsupport/demo_tree.h"

#include <cmath>
#include <filesystem>

#include "compat/base/savefile.h"
#include "velodrift/resgen/drawing.h"
#include "velodrift/resgen/model3ds.h"

namespace velodrift::testsupport {

using namespace velodrift::resgen;

namespace {

// Sky over ground, with a sprinkle of lighter dots.
Picture backdrop(Random& random) {
  Picture p(240, 320);
  for (int y = 0; y < p.height; ++y) {
    // The sky brightens downwards from (40, 70, 140) in row 0 to (79, 123, 179) in row 159. The
    // ground keeps its red and blue while green climbs from 90 to 129 in the last row, so no
    // channel leaves 0 to 255.
    const std::uint32_t c = y < 160 ? rgb(40 + y / 4, 70 + y / 3, 140 + y / 4) : rgb(60, 90 + (y - 160) / 4, 50);
    p.fill(0, y, p.width, 1, c);
  }
  for (int i = 0; i < 200; ++i) {
    // Every dot takes two draws, x first, from the generator that later pictures share, so
    // changing the number of dots changes those pictures too.
    const int x = random.below(p.width), y = random.below(p.height);
    // The dot lightens what is already there, so a place drawn twice ends up lighter still.
    p.at(x, y) = shade(p.at(x, y), 40);
  }
  return p;
}

bool insideStar(int x, int y, int size) {
  const double cx = (size - 1) / 2.0, cy = (size - 1) / 2.0;
  const double dx = x - cx, dy = y - cy;
  const double angle = std::atan2(dy, dx);
  const double radius = std::sqrt(dx * dx + dy * dy);
  const double reach = size * (0.28 + 0.2 * std::cos(5 * angle));
  return radius <= reach;
}

// A star: the picture shows the star on black, the mask is black where the star is and white
// around it (the mask keeps the background where it is white).
Picture star(std::uint32_t colour, bool mask) {
  // Picture and mask start from opposite backgrounds but share insideStar, so their edges meet
  // pixel for pixel.
  Picture p(16, 16, mask ? rgb(255, 255, 255) : 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (insideStar(x, y, 16)) p.at(x, y) = mask ? 0 : colour;
  return p;
}

// A badge of 100 x 40 with a stripe per seed, and its round-cornered mask.
Picture badge(Random& random, bool mask) {
  Picture p(100, 40, mask ? 0 : rgb(200, 40, 40));
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) {
      // How far the pixel lies into the ten-pixel band at the left or right end; zero from 10 to
      // 89, which leaves the straight edges uncut.
      const int cx = x < 10 ? 10 - x : (x > 89 ? x - 89 : 0);
      const int cy = y < 10 ? 10 - y : (y > 29 ? y - 29 : 0);
      // Only a corner has both distances above zero, so only corners are rounded. Pixel (3, 3)
      // gives 49 + 49 = 98 and is inside; (2, 3) gives 64 + 49 = 113 and is outside.
      const bool inside = cx * cx + cy * cy <= 100;
      // This mask is white inside the shape, the other way round from the one star() makes.
      if (mask) p.at(x, y) = inside ? rgb(255, 255, 255) : 0;
    }
  }
  // The mask takes no draw, so making it does not shift the random values of the pictures after
  // it. The stripe starts at 20 to 59 and is 12 wide, which keeps it clear of the rounded corners.
  if (!mask) {
    const int stripe = 20 + random.below(40);
    p.fill(stripe, 0, 12, 40, rgb(250, 220, 60));
  }
  return p;
}

// A tree seen from the side, and its opacity map (white where the tree is).
Picture tree(bool alpha) {
  Picture p(32, 64, alpha ? 0 : rgb(30, 110, 40));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool trunk = y >= 48 && x >= 13 && x <= 18;
      // The crown widens by one pixel on each side every three rows: two pixels wide in row 0,
      // where half is 1, and the full 32 in row 47, where half is 16.
      const int half = y < 48 ? y / 3 + 1 : 0;
      const bool crown = y < 48 && x >= 16 - half && x < 16 + half;
      // The colour picture stays green outside the crown as well; the outline of the tree comes
      // from the opacity map alone.
      if (alpha) p.at(x, y) = (trunk || crown) ? rgb(255, 255, 255) : 0;
      else if (trunk) p.at(x, y) = rgb(110, 70, 30);
    }
  }
  return p;
}

// Planks of wood; each frame moves the grain along.
Picture wood(Random& random, int frame) {
  Picture p(64, 64);
  // Drawn anew for each frame. With 0 to 5 here and 8 more per frame, the offset still grows by 3
  // to 13 pixels from one frame to the next, so the grain never stands still.
  const int grain = random.below(6);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Bands four pixels wide run through five shades and repeat after 20 pixels. Each plank of
      // 16 rows starts three bands further on, so the grain breaks at the seams.
      const int ring = ((x + frame * 8 + grain) / 4 + (y / 16) * 3) % 5;
      p.at(x, y) = rgb(150 + ring * 12, 100 + ring * 8, 50 + ring * 4);
    }
    // Drawn after the row's grain, which it covers: the dark seams lie in rows 0, 16, 32 and 48.
    if (y % 16 == 0) p.fill(0, y, 64, 1, rgb(70, 40, 20));
  }
  return p;
}

// A box model of the given half-sides with one material (a texture map when one is named).
std::string boxModel(float sx, float sy, float sz, float turn, const std::string& material, std::uint32_t colour,
                     const std::string& map) {
  Model3DS model;
  Material3DS m;
  m.name = material;
  m.diffuse = Colour3DS{colour, false};
  if (!map.empty()) m.texture = Map3DS{map, Percentage::whole(100)};
  model.materials.push_back(m);
  // The mesh is given the same name as the material added above; the two must stay equal for the
  // faces to find it.
  Mesh3DS mesh = cubeMesh("box", material);
  const float c = std::cos(turn), s = std::sin(turn);
  for (auto& v : mesh.vertices) {
    // Scaling comes before the turn, so sx and sy follow the box's own sides; the other way round,
    // unequal sides would skew the box. The turn is in radians about the z axis, which is why z is
    // only scaled.
    const float x = v[0] * sx, y = v[1] * sy;
    v[0] = x * c - y * s;
    v[1] = x * s + y * c;
    v[2] *= sz;
  }
  model.meshes.push_back(mesh);
  return write3ds(model);
}

// --- Pages ---

const char* const kDemoPageText = R"(# Every kind of page object, written by vdgen.
backdrop = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgTexture:backdrop.jpg
title = type:Sprite, container:backdrop, x:6, y:8, width:110, height:16, text:Velodrift demo, textColor:(255;255;255), textWeight:700

controls = type:SceneAWT, indexTextColor:(255;255;0)
riderLabel = type:AWTComponent, container:controls, AWTType:LABEL, x:120, y:6, width:40, height:16, id:101, text:Rider
riderName = type:AWTComponent, container:controls, AWTType:EDIT, x:162, y:4, width:72, height:20, id:102, text:Ada, index:N

world = type:Scene3D, x:0, y:30, width:240, height:148, bkgColor:(40;60;90), ambient:(70;70;70), frontClip:1, backClip:400
sun = type:Light, container:world, dir:(-0.4;-1;0.6), color:(255;240;220)
view = type:Camera, container:world, pos:(0;2.5;-12), lookAt:(0;0;0), upAxis:(0;1;0), fov:50
haze = type:Fog, container:world, front:12, back:40, color:(40;60;90)
crate = type:Group3D, container:world, model:crate.3ds, radius:1.2, pos:(-2.4;0;0), detailLevel:3
crateLevels = type:LOD, container:crate, radius:1.2, levelNum:2, segment:16, model:(crate_far.3ds; crate_farthest.3ds)
crateGrain = type:TextureAnimator, container:crate, material:wood, texture:wood%d.bmp, i0:0, i1:2
tree = type:Chip3D, container:world, radius:1, width:1.5, height:3, texture:tree.bmp, alpha:tree_alpha.bmp, pos:(2.4;0.4;1), billboard:1
wheel = type:Group3D, container:world, model:wheel0.3ds, radius:1, pos:(0.2;-0.6;2), color:(60;60;70)
wheelTurn = type:ModelAnimator, container:world, group:wheel, model:wheel%d.3ds, radius:1, i0:1, i1:2

track = type:Scene2D, x:0, y:180, width:240, height:70, bkgColor:(24;24;24)
badge = type:Group2D, container:track, scale:1, texture:badge.bmp, mask:badge_mask.bmp, GUIType:button

hud = type:SceneSprite, x:0, y:252, width:240, height:68
go = type:Sprite, container:hud, x:8, y:6, texture:button.bmp, bright:button_bright.bmp, dark:button_dark.bmp, GUIType:button, text:Go, textAlignment:CENTER, textColor:(255;255;255), index:1
soundBox = type:Sprite, container:hud, x:80, y:6, texture:box.bmp, bright:box_on.bmp, GUIType:checkbox, index:2
soundLabel = type:Sprite, container:hud, x:106, y:10, width:48, height:16, text:Sound, textColor:(255;255;255)
help = type:Sprite, container:hud, x:160, y:6, width:72, height:24, color:(60;60;150), frame:(255;255;255), text:Help, textAlignment:CENTER, textColor:(255;255;255), GUIType:tiplink, href:helpTip, index:3
helpTip = type:Sprite, container:hud, x:96, y:36, width:140, height:28, color:(255;240;150), text:Tap Go to start, visible:0
more = type:Sprite, container:hud, x:8, y:38, width:80, height:24, color:(40;120;60), text:More pages, textColor:(255;255;255), GUIType:hyperlink, href:link_a.properties, index:4
star = type:Sprite, container:hud, x:204, y:42, texture:star.bmp, mask:star_mask.bmp, transform:ROTATE_CLOCKWISE, number:3

beep = type:WaveSound, src:beep.wav
engine = type:WaveSound, src:engine.wav
)";

// The positions here must agree with CheckboxPageLayout: the boxes stand at x 40 and y 80, 130 and
// 180, and the hyperlink's centre is 8 + 110 / 2 = 63 by 280 + 24 / 2 = 292. The group counts its
// boxes from 0, so selected:0 goes with status:1 on the first box.
const char* const kCheckboxPageText = R"(# A check-box group: the box tapped is written back as the group's "selected".
speed = GUIType:checkboxGroup, selected:0

page = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgColor:(24;32;48)
heading = type:Sprite, container:page, x:20, y:30, width:200, height:20, text:Choose a class, textColor:(255;255;255), textSize:16
slow = type:Sprite, container:page, x:40, y:80, texture:box.bmp, bright:box_on.bmp, GUIType:checkbox, group:speed, persistent:1, status:1, index:1
medium = type:Sprite, container:page, x:40, y:130, texture:box.bmp, bright:box_on.bmp, GUIType:checkbox, group:speed, persistent:1, status:0, index:2
fast = type:Sprite, container:page, x:40, y:180, texture:box.bmp, bright:box_on.bmp, GUIType:checkbox, group:speed, persistent:1, status:0, index:3
slowLabel = type:Sprite, container:page, x:72, y:84, width:120, height:16, text:Touring, textColor:(255;255;255)
mediumLabel = type:Sprite, container:page, x:72, y:134, width:120, height:16, text:Sport, textColor:(255;255;255)
fastLabel = type:Sprite, container:page, x:72, y:184, width:120, height:16, text:Race, textColor:(255;255;255)
back = type:Sprite, container:page, x:8, y:280, width:110, height:24, color:(40;120;60), text:Demo page, textColor:(255;255;255), GUIType:hyperlink, href:demo.properties, index:4
)";

// The arguments go into the text as they are, so the colour must already be in the page's own
// form, such as (110;40;40), and a title must not hold a comma, which separates attributes.
std::string linkPage(const char* title, const char* colour, const char* to, const char* toTitle) {
  return std::string("# One of two pages joined by hyperlinks.\n") +
         "page = type:SceneSprite, x:0, y:0, width:100%, height:100%, bkgColor:" + colour + "\n" +
         "heading = type:Sprite, container:page, x:20, y:40, width:200, height:24, text:" + title +
         ", textColor:(255;255;255), textAlignment:CENTER\n" +
         "next = type:Sprite, container:page, x:60, y:150, width:120, height:30, color:(230;230;230), frame:(0;0;0), "
         "text:" +
         toTitle + ", textAlignment:CENTER, GUIType:hyperlink, href:" + to + ", index:1\n" +
         "home = type:Sprite, container:page, x:60, y:220, width:120, height:30, color:(230;230;230), frame:(0;0;0), "
         "text:Demo page, textAlignment:CENTER, GUIType:hyperlink, href:demo.properties, index:2\n";
}

}  // namespace

// One generator runs through the whole list, so the order of the calls is part of the result: a
// draw added or moved changes every random file after it. The names must match those in the page
// texts, which refer to them by plain file name.
std::vector<DemoFile> demoFiles(std::uint32_t seed) {
  Random random(seed);
  std::vector<DemoFile> files;
  auto add = [&](const std::string& name, std::string data, bool archived = false) {
    files.push_back(DemoFile{name, std::move(data), archived});
  };
  add(kDemoPage, kDemoPageText);
  add(kCheckboxPage, kCheckboxPageText);
  add(kLinkPageA, linkPage("Page A", "(110;40;40)", kLinkPageB, "To page B"));
  add(kLinkPageB, linkPage("Page B", "(40;110;40)", kLinkPageA, "To page A"));

  add("backdrop.jpg", jpegFile(backdrop(random), 85));
  // Red stays within 40 to 99 and green within 60 to 119 while blue is fixed at 160, so each seed
  // gives a bluish button. The bright and dark pictures are shaded from this same colour.
  const std::uint32_t face = rgb(40 + random.below(60), 60 + random.below(60), 160);
  add("button.bmp", bmpFile(button(face)));
  add("button_bright.bmp", bmpFile(button(shade(face, 70))));
  add("button_dark.bmp", bmpFile(button(shade(face, -30))));
  add("box.bmp", bmpFile(checkBox(false)));
  add("box_on.bmp", bmpFile(checkBox(true)));
  const std::uint32_t starColour = rgb(255, 200 + random.below(56), 40);
  add("star.bmp", bmpFile(star(starColour, false)));
  add("star_mask.bmp", bmpFile(star(starColour, true)));
  add("badge.bmp", bmpFile(badge(random, false)));
  add("badge_mask.bmp", bmpFile(badge(random, true)));
  add("tree.bmp", bmpFile(tree(false)));
  add("tree_alpha.bmp", bmpFile(tree(true)));
  // Frames 0 to 2 match the wood%d.bmp range, i0:0 to i1:2, of the demo page's crateGrain.
  for (int frame = 0; frame < 3; ++frame) add("wood" + std::to_string(frame) + ".bmp", bmpFile(wood(random, frame)));

  // The material name is the one crateGrain looks for on the demo page; renaming it here alone
  // would part the animator from its material.
  add("crate.3ds", boxModel(1, 1, 1, 0, "wood", rgb(160, 110, 60), "wood0.bmp"));
  // The two coarser levels named by crateLevels exist only in the archive, so the page needs the
  // archive to show them.
  add("crate_far.3ds", boxModel(1, 1, 1, 0, "woodFar", rgb(150, 100, 55), ""), true);
  add("crate_farthest.3ds", boxModel(1, 1, 1, 0, "woodFarthest", rgb(140, 95, 50), ""), true);
  // wheel0, the model the group itself names, is a loose file, while wheel1 and wheel2, the
  // animator's range, go into the archive. The turns are 0, 0.4 and 0.8 radians; a square outline
  // repeats after about 1.57.
  for (int frame = 0; frame < 3; ++frame) {
    add("wheel" + std::to_string(frame) + ".3ds",
        boxModel(1, 1, 0.3f, static_cast<float>(frame) * 0.4f, "rubber", rgb(50, 50, 60), ""), frame > 0);
  }

  add("beep.wav", wavFile({Tone{880, 880, 0.15, 0.5}}, 11025));
  // The last draw of the list, so changing it leaves every other file as it was. The first value
  // is 80, 90, 100 or 110.
  add("engine.wav", wavFile({Tone{80 + 10.0 * random.below(4), 160, 0.6, 0.4}}, 11025));
  return files;
}

// Writes the loose files in list order and the archive last. The first failure ends the run, and
// files written before it stay in place.
bool writeDemoTree(const std::string& outDir, std::uint32_t seed, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(outDir) / kDemoFolder;
  std::error_code ec;
  // A folder that already exists is not an error here, and the error_code form reports failures
  // without throwing.
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot make " + folder.string() + ": " + ec.message();
    return false;
  }
  std::vector<ArchiveMember> archived;
  for (const DemoFile& f : demoFiles(seed)) {
    if (f.archived) {
      // Members are gathered first because writeZip takes the whole list in one call.
      archived.push_back(ArchiveMember{f.name, f.data});
      continue;
    }
    // Whole or not at all: a write that fails (a full disk, the file-size limit) keeps the file of an
    // earlier run.
    std::string why;
    if (!orv::base::saveHostFile((folder / f.name).string(), std::string_view(f.data.data(), f.data.size()), &why)) {
      error = "cannot write " + (folder / f.name).string() + ": " + why;
      return false;
    }
  }
  const fs::path archive = folder / kDemoArchive;
  // Removing a file that is not there sets no error, so a first run passes through here as well.
  fs::remove(archive, ec);  // minizip would otherwise refuse or append
  return writeZip(archive.string(), archived, error);
}

}  // namespace velodrift::testsupport
