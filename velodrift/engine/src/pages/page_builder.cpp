// The makers of page objects, one for each "type" of a page file's objects.
#include "page_builder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "compat/base/wtext.h"
#include "compat/ui/ui.h"
#include "page_objects.h"
#include "velodrift/engine/animators.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/loader3ds.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/scene2d.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/scene_awt.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/shape2d.h"
#include "velodrift/engine/sound.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/engine/strings.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

namespace {

// More frames than any animation needs; a range beyond it is a damaged page.
constexpr long long kMaxFrames = 4096;

// Places and sizes stop far beyond any screen (a damaged page may give 7777777777), so that the sums
// drawing makes of them cannot overflow.
constexpr double kPixelLimit = 1 << 24;

// A place or size in pixels, rounded to the nearest integer on both sides of 0 (a page may place things
// off its left edge); "nan%" is 0.
double roundedPixels(double value) { return std::isnan(value) ? 0.0 : std::floor(value + 0.5); }
// The clamp comes before the cast, since turning a double outside int's range into an int is
// undefined. NaN passes the clamp and becomes 0 in roundedPixels. So 2.5 gives 3, -2.5 gives -2,
// and 7777777777 gives 16777216.
int pixels(double value) { return static_cast<int>(roundedPixels(std::clamp(value, -kPixelLimit, kPixelLimit))); }

// A null first text matches nothing, so an absent attribute or type can be compared without a test
// of its own. The second text is not tested: callers pass a literal or a table's name there.
bool is(LPCWSTR a, LPCWSTR b) { return a && orv::base::wstrCmp(a, b) == 0; }

// The text with spaces, tabs and parentheses trimmed from both ends, as a new string.
std::u16string trimmedItem(const std::u16string& item) {
  std::u16string s = item;
  const std::u16string trim = u" \t()";
  // When the text holds nothing but trimmed characters the search gives npos and everything is
  // erased; the search from the end then finds npos too and leaves the string empty.
  s.erase(0, s.find_first_not_of(trim) == std::u16string::npos ? s.size() : s.find_first_not_of(trim));
  const std::size_t last = s.find_last_not_of(trim);
  s.erase(last == std::u16string::npos ? 0 : last + 1);
  return s;
}

// Cuts at semicolons, trims each item and drops the empty ones: "(1; 2;;3)" gives "1", "2" and
// "3". The text is read at once, so it must not be null.
std::vector<std::u16string> splitList(LPCWSTR text) {
  std::vector<std::u16string> items;
  std::u16string current;
  // The loop has no end condition because the closing 0 must still store the last item, which no
  // semicolon follows; the break comes after that.
  for (LPCWSTR p = text;; ++p) {
    if (*p == u';' || *p == 0) {
      std::u16string item = trimmedItem(current);
      if (!item.empty()) items.push_back(item);
      current.clear();
      if (*p == 0) break;
    } else {
      current += *p;
    }
  }
  return items;
}

// Level models whose meshes went over to a node's levels: the meshes are the levels' now, and so
// are the materials the node took; what is left stays with the shell, which the page keeps.
std::unique_ptr<Group3D> levelShell(Group3D* level, const Group3D& node) {
  level->meshes->clear();
  // Runs from the last material to the first, so that taking one out does not shift the indexes
  // still to be visited.
  for (int i = level->materialCount() - 1; i >= 0; --i) {
    if (node.materials->indexOf(level->materialAt(i)) >= 0) level->materials->removeAt(i);
  }
  return std::unique_ptr<Group3D>(level);
}

}  // namespace

// Puts the frame number k in place of the first %d, %5d or %05d of the pattern: "car%03d.3ds" with
// k = 7 gives "car007.3ds". Later ones are copied as they stand, and a pattern without any gives
// the same name for each k.
std::u16string frameFileName(LPCWSTR pattern, int k) {
  std::u16string out;
  bool done = false;
  for (LPCWSTR p = pattern; *p; ++p) {
    if (!done && *p == u'%') {
      LPCWSTR q = p + 1;
      const bool zero = *q == u'0';
      // The width stops growing once it reaches 100, so it is at most 999 and cannot overflow. A
      // longer number leaves q on a digit instead of the d, and the text is then copied unchanged.
      int width = 0;
      while (*q >= u'0' && *q <= u'9' && width < 100) width = width * 10 + (*q++ - u'0');
      if (*q == u'd') {
        out += orv::base::wstrPrintf(zero ? u"%0*d" : u"%*d", width, k);
        // p is left on the d; the loop's own step then moves past it.
        p = q;
        done = true;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// type_ is null when the page gives no type. It then equals none of the known names, so such an
// element counts as nothing and build makes nothing of it.
PageBuilder::PageBuilder(Canvas& canvas, PageObjects& owned, LPCWSTR name, Hashtable* attributes)
    : canvas_(canvas), owned_(owned), name_(name), attributes_(attributes), type_(getAttribute(attributes, u"type")) {}

// This list and the choices in build must name the same types. One that is only in build would be
// made but counted as 0 elements, and so escape the bound on the page's objects.
bool PageBuilder::knownType() const {
  static constexpr LPCWSTR kTypes[] = {u"SceneSprite", u"Scene2D",         u"Scene3D",       u"SceneAWT",
                                       u"Sprite",      u"Group2D",         u"Group3D",       u"Chip3D",
                                       u"LOD",         u"TextureAnimator", u"ModelAnimator", u"Fog",
                                       u"Light",       u"Camera",          u"AWTComponent",  u"WaveSound"};
  for (LPCWSTR t : kTypes)
    if (is(type_, t)) return true;
  return false;
}

// The number as the page gives it, perhaps negative or far too large. The bounds are checked
// against this one, while the makers loop over copies(), which is held to the limit.
long long PageBuilder::copiesAsked() const { return integer(u"number", 0); }

long long PageBuilder::elements() const {
  if (!knownType()) return 0;
  // Only these four types read "number": a Sprite with number 5 counts as 5, a Light with number 5
  // as 1. An absent, zero or negative number counts as 1.
  const bool copied = is(type_, u"Sprite") || is(type_, u"Group2D") || is(type_, u"Group3D") || is(type_, u"Chip3D");
  return copied && copiesAsked() > 0 ? copiesAsked() : 1;
}

// Counts the model files the maker will load, before it loads them. Copies of a Group3D are cloned
// from the loaded one, so it counts 1 whatever its "number" says.
long long PageBuilder::models() const {
  if (is(type_, u"Group3D")) return text(u"model") ? 1 : 0;
  if (is(type_, u"LOD")) {
    LPCWSTR list = text(u"model");
    const long long listed = list ? static_cast<long long>(splitList(list).size()) : 0;
    // The same rule as in levelOfDetail: a levelNum of 5 with three files listed counts 3, and a
    // negative one counts 0.
    return std::clamp<long long>(integer(u"levelNum", 0), 0, listed);
  }
  if (is(type_, u"ModelAnimator")) {
    // Widened to 64 bits before the subtraction, as i1 - i0 may not fit an int. Frames 3 to 12
    // give 10. A count outside 1 to kMaxFrames is 0 here because frames() refuses it before a
    // model is loaded.
    const long long count = static_cast<long long>(integer(u"i1", 0)) - integer(u"i0", 0) + 1;
    return count >= 1 && count <= kMaxFrames ? count : 0;
  }
  return 0;
}

// Gives the reason the page is too large, or an empty string when it fits. The totals must already
// include this element. Its own count is checked first, so that one oversized element is named
// instead of being blamed on the page's sum.
std::u16string PageBuilder::overBounds(long long totalElements, long long totalModels) const {
  if (elements() > kMaxPageElements)
    return orv::base::wstrPrintf(
        u"its element \"%s\" asks for %lld copies, more than a page holds (%d objects at most)", name_, elements(),
        kMaxPageElements);
  if (totalElements > kMaxPageElements)
    return orv::base::wstrPrintf(u"its objects number %lld together, more than a page holds (%d at most)",
                                 totalElements, kMaxPageElements);
  if (totalModels > kMaxPageModels)
    return orv::base::wstrPrintf(u"its objects load %lld model files together, more than a page loads (%d at most)",
                                 totalModels, kMaxPageModels);
  return u"";
}

// Tells the user and notes the element as refused, but does not stop the caller, which must return
// by itself. The reason is written to follow "cannot be shown whole:".
void PageBuilder::refuseWhole(const std::u16string& why) {
  MessageBox(
      nullptr,
      orv::base::wstrPrintf(u"The page \"%s\" cannot be shown whole: %s.", canvas_.pageName, why.c_str()).c_str(),
      u"Error", MB_OK | MB_ICONSTOP);
  refused();
}

bool PageBuilder::roomFor(long long elementCount, long long modelCount) {
  // A page read whole was measured before any of it was made (Canvas::pageBeyondBounds); what is made
  // may still differ (a file that changed between the reads, a join): it is held to the same bounds.
  const std::u16string why = overBounds(owned_.elementsMade + elementCount, owned_.modelsLoaded + modelCount);
  if (!why.empty()) {
    refuseWhole(why);
    return false;
  }
  // The totals grow only after both bounds have passed, so a refused element takes no room and a
  // smaller one after it may still fit. They are not lowered again if the maker gives up later.
  // The casts lose nothing, as the new sums are within the limits.
  owned_.elementsMade += static_cast<int>(elementCount);
  owned_.modelsLoaded += static_cast<int>(modelCount);
  return true;
}

// Room is claimed before any maker runs. The makers find their scene, node or material by name
// among what the canvas already holds, so a container must be built before the elements that name
// it.
void PageBuilder::build() {
  if (!roomFor(elements(), models())) return;
  if (isScene()) scene();
  else if (is(type_, u"Sprite")) sprite();
  else if (is(type_, u"Group2D")) group2D();
  else if (is(type_, u"Group3D") || is(type_, u"Chip3D")) node3D();
  else if (is(type_, u"LOD")) levelOfDetail();
  else if (is(type_, u"TextureAnimator")) textureAnimator();
  else if (is(type_, u"ModelAnimator")) modelAnimator();
  else if (is(type_, u"Fog")) fog();
  else if (is(type_, u"Light")) light();
  else if (is(type_, u"Camera")) camera();
  else if (is(type_, u"AWTComponent")) control();
  else if (is(type_, u"WaveSound")) sound();
}

// --- Attributes ---

LPCWSTR PageBuilder::text(LPCWSTR attribute) const {
  LPCWSTR value = getAttribute(attributes_, attribute);
  // An empty value counts as absent. The readers below rest on this: x="" is treated like a
  // missing x.
  return value && value[0] ? value : nullptr;
}

// An empty optional means the attribute is absent, which callers must be able to tell from a given
// 0.
std::optional<int> PageBuilder::integer(LPCWSTR attribute) const {
  LPCWSTR value = text(attribute);
  if (!value) return std::nullopt;
  return parseInt(value);
}

// The fallback stands in for an absent attribute only; a value that is given goes through
// parseInt, whatever it holds.
int PageBuilder::integer(LPCWSTR attribute, int fallback) const { return integer(attribute).value_or(fallback); }

std::optional<float> PageBuilder::decimal(LPCWSTR attribute) const {
  LPCWSTR value = text(attribute);
  if (!value) return std::nullopt;
  return parseFloat(value);
}

std::uint32_t PageBuilder::colour(LPCWSTR attribute, std::uint32_t fallback) const {
  LPCWSTR value = text(attribute);
  return value ? parseColor(value) : fallback;
}

std::optional<Vector3> PageBuilder::vector(LPCWSTR attribute) const {
  LPCWSTR value = text(attribute);
  if (!value) return std::nullopt;
  std::vector<std::u16string> parts = splitList(value);
  // Parts not given stay 0 and those after the third are ignored: "(1;2)" gives (1, 2, 0).
  float v[3] = {0.0f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < parts.size() && i < 3; ++i) v[i] = parseFloat(parts[i].c_str());
  return Vector3(v[0], v[1], v[2]);
}

// Shows the box and notes the refusal. A typeName replaces the element's own type in the message.
// Makers also call this when a name is given but nothing fitting is found under it.
void PageBuilder::absent(LPCWSTR attribute, LPCWSTR typeName) {
  MessageBox(nullptr, orv::base::wstrPrintf(u"The %s of %s is absent.", attribute, typeName ? typeName : type_).c_str(),
             u"Error", MB_OK | MB_ICONSTOP);
  refused();
}

// Notes the element's name without a box. Makers call it directly where the loader has already
// told the user why.
void PageBuilder::refused() { owned_.refused.emplace_back(name_); }

// The required readers report a missing attribute themselves, so a caller only has to return;
// calling absent again would show a second box.
std::optional<int> PageBuilder::requiredInteger(LPCWSTR attribute) {
  std::optional<int> v = integer(attribute);
  if (!v) absent(attribute);
  return v;
}

std::optional<float> PageBuilder::requiredDecimal(LPCWSTR attribute) {
  std::optional<float> v = decimal(attribute);
  if (!v) absent(attribute);
  return v;
}

LPCWSTR PageBuilder::requiredText(LPCWSTR attribute) {
  LPCWSTR v = text(attribute);
  if (!v) absent(attribute);
  return v;
}

// Multiplied as a double and limited in pixels(), so a huge value on the page cannot overflow an
// int.
int PageBuilder::scaled(int value) const { return pixels(static_cast<double>(value) * canvas_.scale); }

// A percentage is taken of percentOf and not scaled again, while a plain number is multiplied by
// the canvas scale: with percentOf 800, "50%" gives 400, and "50" at scale 1.5 gives 75. A
// negative percentOf turns percentages off. The result is neither rounded nor limited.
std::optional<double> PageBuilder::length(LPCWSTR attribute, int percentOf) const {
  LPCWSTR value = text(attribute);
  if (!value) return std::nullopt;
  if (percentOf >= 0 && orv::base::wstrChr(value, u'%'))
    return percentOf * static_cast<double>(parseFloat(value)) * 0.01;
  return static_cast<double>(parseInt(value)) * canvas_.scale;
}

// The reporting form of length: a missing attribute is told to the user, and a given one is
// rounded and held to the pixel limit.
std::optional<int> PageBuilder::coordinate(LPCWSTR attribute, int percentOf) {
  std::optional<double> value = length(attribute, percentOf);
  if (!value) {
    absent(attribute);
    return std::nullopt;
  }
  return pixels(*value);
}

// Null covers an absent attribute, a canvas without a texture cache and a picture without pixels.
// Only the last can set pictureSaid_, which the makers read to avoid a second message about the
// same picture.
Texture* PageBuilder::picture(LPCWSTR attribute, bool powerOfTwo, bool pad) {
  LPCWSTR file = text(attribute);
  TextureCache* cache = canvas_.getTextures();
  if (!file || !cache) return nullptr;
  Texture* t = cache->get(canvas_.resourceFolder, file, powerOfTwo, pad);
  // The cache may hand out a texture whose image has no pixels, so a texture that is not null is
  // not yet a picture that can be drawn.
  if (t && t->image && t->image->hasPixels()) return t;
  if (t && t->image && t->image->said()) pictureSaid_ = true;
  return nullptr;
}

// Gives the picture turned as "transform" says, or the picture itself when nothing is to be
// turned. A null original is passed on as null.
Texture* PageBuilder::turned(LPCWSTR attribute, bool powerOfTwo, bool pad) {
  Texture* original = picture(attribute, powerOfTwo, pad);
  LPCWSTR how = text(u"transform");
  TextureCache* cache = canvas_.getTextures();
  if (!original || !how || !cache) return original;
  const bool rotate = orv::base::wstrStr(how, u"ROTATE_") != nullptr;
  // Clockwise is the direction unless ANTICLOCKWISE is named, and it counts only together with
  // ROTATE_.
  const bool clockwise = orv::base::wstrStr(how, u"ANTICLOCKWISE") == nullptr;
  const bool mirror = orv::base::wstrStr(how, u"MIRROR") != nullptr;
  const bool flip = orv::base::wstrStr(how, u"FLIP") != nullptr;
  if (!rotate && !mirror && !flip) return original;
  // One turned copy of a picture for each way of turning it, kept and counted with the page's pictures
  // (a line never names a file).
  const std::u16string key = std::u16string(text(attribute)) + u"\n" + (rotate ? (clockwise ? u"R" : u"A") : u"") +
                             (mirror ? u"M" : u"") + (flip ? u"F" : u"");
  // For "car.png" turned clockwise and mirrored the key is "car.png", a line break and "RM". The
  // attribute's name is not in it, so bright and dark can share one copy. Neither are powerOfTwo
  // and pad: sprite() passes false for both, and a call with other values would find the same
  // copy.
  if (Texture* kept = cache->find(key.c_str())) return kept;
  // Room is asked for before the copy exists, so a refused copy costs no memory. The width is
  // widened first so that the product is worked out in 64 bits.
  if (!cache->makeRoom(original->file.c_str(),
                       static_cast<long long>(original->image->width) * original->image->height)) {
    pictureSaid_ = true;
    return nullptr;
  }
  // The original stays in the cache, where other elements may use it unturned, so the turning is
  // done on a copy.
  Texture* copy = original->copy();
  // The order matters: a quarter turn followed by a mirror gives a different picture from a mirror
  // followed by the turn.
  if (rotate) copy->rotateQuarter(clockwise);
  if (mirror) copy->mirror(false);
  if (flip) copy->flip(false);
  // A quarter turn swaps the sides, so the texture's own size is taken again from the image: 100 x
  // 40 becomes 40 x 100.
  copy->width = copy->image->width;
  copy->height = copy->image->height;
  std::u16string unused;
  // Once kept, the copy belongs to the cache and must not be deleted here; if the cache does not
  // take it, this method still owns it and frees it.
  if (!cache->keep(key.c_str(), copy, unused)) {
    delete copy;
    return nullptr;
  }
  return copy;
}

// An absent name, an unknown scene and a scene of another kind all give null. Callers cannot tell
// them apart, and each decides whether to report it.
Scene* PageBuilder::container(int kind) const {
  LPCWSTR sceneName = text(u"container");
  Scene* scene = sceneName ? canvas_.findScene(sceneName) : nullptr;
  return scene && scene->type == kind ? scene : nullptr;
}

Group3D* PageBuilder::node(LPCWSTR attribute) const {
  LPCWSTR nodeName = text(attribute);
  return nodeName ? static_cast<Group3D*>(canvas_.findNode3D(nodeName)) : nullptr;
}

// Gives the number of frames from i0 to i1, both included, and writes first only on success.
// Frames 5 to 5 make 1; 10 to 3 would make -6 and are refused.
std::optional<int> PageBuilder::frames(int& first) {
  std::optional<int> i0 = requiredInteger(u"i0");
  if (!i0) return std::nullopt;
  std::optional<int> i1 = requiredInteger(u"i1");
  if (!i1) return std::nullopt;
  const long long count = static_cast<long long>(*i1) - *i0 + 1;
  if (count < 1 || count > kMaxFrames) {
    MessageBox(nullptr, orv::base::wstrPrintf(u"The frames %d to %d of %s make no animation.", *i0, *i1, type_).c_str(),
               u"Error", MB_OK | MB_ICONSTOP);
    refused();
    return std::nullopt;
  }
  first = *i0;
  return static_cast<int>(count);
}

// Groups pass false for links, so a hyperlink or tiplink on them counts as no GUI type at all.
int PageBuilder::guiType(bool links) const {
  LPCWSTR kind = text(u"GUIType");
  if (is(kind, u"button")) return SceneObject::kGuiButton;
  if (is(kind, u"checkbox")) return SceneObject::kGuiCheckbox;
  if (links && is(kind, u"hyperlink")) return SceneObject::kGuiHyperlink;
  if (links && is(kind, u"tiplink")) return SceneObject::kGuiTiplink;
  return SceneObject::kGuiNone;
}

// 0 means that no copies are asked for and the element keeps its plain name. From 1 on the names
// are numbered, so number 1 makes "star0" and not "star".
int PageBuilder::copies() const {
  const int n = integer(u"number", 0);
  return n > 0 ? std::min(n, kMaxPageElements) : 0;
}

// --- Scenes ---

std::optional<std::pair<double, double>> PageBuilder::sceneSize() const {
  // A SceneAWT has no size of its own: scene() gives it the canvas size, so there is nothing to
  // measure.
  if (!is(type_, u"SceneSprite") && !is(type_, u"Scene2D") && !is(type_, u"Scene3D")) return std::nullopt;
  std::optional<double> width = length(u"width", canvas_.getWidth());
  std::optional<double> height = length(u"height", canvas_.getHeight());
  if (!width || !height) return std::nullopt;
  // Rounded but not held to the pixel limit, so that the checks and their messages see the size
  // the page really asks for.
  return std::make_pair(roundedPixels(*width), roundedPixels(*height));
}

std::u16string PageBuilder::undrawableScene(double width, double height) const {
  const bool negative = width < 0 || height < 0;
  // A side of 0 passes, and so does one of exactly kMaxSceneSide.
  if (!negative && width <= kMaxSceneSide && height <= kMaxSceneSide) return u"";
  LPCWSTR kind = is(type_, u"Scene3D") ? u"3-D scene" : (is(type_, u"Scene2D") ? u"2-D scene" : u"sprite scene");
  // Said as whole pixels, held to what 32 bits hold (a page may say 1e30%).
  auto said = [](double v) { return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)); };
  if (negative)
    return orv::base::wstrPrintf(u"its %s \"%s\" has a size below 0 (%d x %d pixels)", kind, name_, said(width),
                                 said(height));
  return orv::base::wstrPrintf(u"its %s \"%s\" of %d x %d pixels is larger than the game can draw (%d x %d at most)",
                               kind, name_, said(width), said(height), kMaxSceneSide, kMaxSceneSide);
}

std::u16string PageBuilder::overfullPage(double pixels) {
  if (pixels <= kMaxPagePixels) return u"";
  // Scenes within kMaxSceneSide each: a whole number well within 64 bits.
  return orv::base::wstrPrintf(
      u"its scenes hold %lld pixels together, more than the game can draw on one page (%lld at most)",
      static_cast<long long>(pixels), static_cast<long long>(kMaxPagePixels));
}

bool PageBuilder::isScene() const {
  return is(type_, u"SceneSprite") || is(type_, u"Scene2D") || is(type_, u"Scene3D") || is(type_, u"SceneAWT");
}

std::u16string PageBuilder::tooManyScenes(long long scenes) {
  if (scenes <= kMaxPageScenes) return u"";
  return orv::base::wstrPrintf(u"its scenes number %lld, more than a page holds (%d at most)", scenes, kMaxPageScenes);
}

void PageBuilder::scene() {
  const bool controls = is(type_, u"SceneAWT");
  // A page read whole has been measured before any of it was made (Canvas::pageBeyondBounds); this one
  // may differ from what was measured (its size given through a reference to a key of another file).
  if (canvas_.getScenes().count() >= kMaxPageScenes) return refuseWhole(tooManyScenes(canvas_.getScenes().count() + 1));
  // With width or height missing there is no size to check; coordinate() below then reports the
  // missing one. Nothing has been made yet, so a refusal has nothing to free.
  if (auto size = sceneSize()) {
    std::u16string why = undrawableScene(size->first, size->second);
    // The sides are checked first, so the product added here is of two sides already within
    // kMaxSceneSide and not below 0.
    if (why.empty()) why = overfullPage(canvas_.scenePixels() + size->first * size->second);
    if (!why.empty()) return refuseWhole(why);
  }
  // The whole canvas is the size a SceneAWT keeps; the other kinds replace all four values.
  int x = 0, y = 0, width = canvas_.getWidth(), height = canvas_.getHeight();
  if (!controls) {
    // Each missing attribute ends the making at once, so the user sees one box and not one for
    // each value that is absent.
    std::optional<int> sx = coordinate(u"x");
    if (!sx) return;
    std::optional<int> sy = coordinate(u"y");
    if (!sy) return;
    std::optional<int> sw = coordinate(u"width", canvas_.getWidth());
    if (!sw) return;
    std::optional<int> sh = coordinate(u"height", canvas_.getHeight());
    if (!sh) return;
    x = *sx, y = *sy, width = *sw, height = *sh;
  }
  int background = static_cast<int>(colour(u"bkgColor", 0xFFFFFFFFu));
  Texture* backdrop = controls ? nullptr : picture(u"bkgTexture", false, true);
  if (backdrop) {
    // Only a picture larger in both directions is shrunk: in an 800 x 600 scene, 1000 x 800
    // becomes 800 x 600, while 1000 x 500 stays as it is.
    if (backdrop->width > width && backdrop->height > height && width > 0 && height > 0) {
      backdrop->resize(width, height, false);
      backdrop->width = backdrop->image->width;
      backdrop->height = backdrop->image->height;
    }
    background = 0;
  }
  Scene* made = nullptr;
  if (is(type_, u"SceneSprite")) {
    auto* s = new SceneSprite(x, y, width, height, background, backdrop);
    // The new scene's own value is the fallback, so an attribute left out keeps the default its
    // constructor set.
    s->setLabelColor(colour(u"indexTextColor", s->labelColour));
    if (auto size = integer(u"indexTextSize")) s->setFontSize(canvas_.scaleInt(*size));
    s->labelOffsetX = canvas_.scaleInt(integer(u"indexTextOffsetX", 0));
    s->labelOffsetY = canvas_.scaleInt(integer(u"indexTextOffsetY", 0));
    made = s;
  } else if (is(type_, u"Scene2D")) {
    made = new Scene2D(x, y, width, height, background, backdrop);
  } else if (is(type_, u"Scene3D")) {
    auto* s = new Scene3D(x, y, width, height, background, backdrop);
    s->environment->ambient = colour(u"ambient", s->environment->ambient);
    s->environment->frontClip = decimal(u"frontClip").value_or(s->environment->frontClip);
    s->environment->backClip = decimal(u"backClip").value_or(s->environment->backClip);
    made = s;
  } else {
    auto* s = new SceneAWT();
    s->width = width;
    s->height = height;
    s->setIndexTextColor(colour(u"indexTextColor", s->indexColor));
    if (auto size = integer(u"indexTextSize")) s->setIndexTextSize(canvas_.scaleInt(*size));
    s->indexOffsetX = canvas_.scaleInt(integer(u"indexTextOffsetX", 0));
    s->indexOffsetY = canvas_.scaleInt(integer(u"indexTextOffsetY", 0));
    made = s;
  }
  made->visible = visible();
  // Added last, when its settings are complete: from here on elements can find the scene by its
  // name.
  canvas_.addScene(name_, made);
}

// --- Scene elements ---

void PageBuilder::sprite() {
  std::optional<int> x = coordinate(u"x");
  if (!x) return;
  std::optional<int> y = coordinate(u"y");
  if (!y) return;
  // Both sides must be given: with only one, the sprite counts as unsized and starts at -1 x -1,
  // the mark that the end of this method looks for.
  const bool sized = text(u"width") && text(u"height");
  auto* s = new Sprite(*x, *y, sized ? scaled(integer(u"width", 0)) : -1, sized ? scaled(integer(u"height", 0)) : -1);
  if (LPCWSTR words = text(u"text")) s->setText(words, true);
  if (LPCWSTR face = text(u"textFont")) s->setFont(face);
  s->fontSize = canvas_.scaleInt(integer(u"textSize", 16));
  s->italic = integer(u"textItalic", 0) != 0;
  s->underline = integer(u"textUnderline", 0) != 0;
  // Held to 0 to 900: -100 becomes 0 and 1200 becomes 900.
  if (auto weight = integer(u"textWeight")) s->fontWeight = *weight < 0 ? 0 : (*weight > 900 ? 900 : *weight);
  LPCWSTR align = text(u"textAlignment");
  // An absent or unknown alignment leaves the one the sprite was made with.
  if (is(align, u"LEFT")) s->textAlignment = Sprite::kLeft;
  else if (is(align, u"CENTER")) s->textAlignment = Sprite::kCentre;
  else if (is(align, u"RIGHT")) s->textAlignment = Sprite::kRight;
  s->textColour = colour(u"textColor", s->textColour);
  s->visible = visible();
  s->guiType = guiType(true);
  if (s->guiType == SceneObject::kGuiCheckbox) {
    if (LPCWSTR group = text(u"group")) s->setGroupText(group);
    s->persistent = integer(u"persistent", 0) != 0;
  } else if (s->guiType == SceneObject::kGuiHyperlink || s->guiType == SceneObject::kGuiTiplink) {
    if (LPCWSTR target = text(u"href")) {
      // The group text has two uses: it holds a checkbox's group or a link's target. The GUI type
      // tells which, so it must be set before this.
      s->setGroupText(target);
      s->underline = 1;
    }
  }
  s->fillColour = static_cast<std::int32_t>(colour(u"color", 0xFFFFFFFFu));
  s->frameColour = static_cast<std::int32_t>(colour(u"frame", 0xFFFFFFFFu));
  if (auto status = integer(u"status")) s->setState(*status);
  // A mask alone does not count as a picture; it is read only beside one of these three.
  const bool pictured = text(u"texture") || text(u"bright") || text(u"dark");
  if (pictured) {
    // Read in this order (a page's pictures have a bound together: which is refused must not depend on
    // the compiler).
    Texture* texture = turned(u"texture", false, false);
    Texture* bright = turned(u"bright", false, false);
    Texture* dark = turned(u"dark", false, false);
    Texture* mask = turned(u"mask", false, false);
    // A picture left out has been said in its own box: a sprite left without any is not told again.
    if (texture || bright || dark || !pictureSaid_)
      s->setTextures(texture, bright, dark, mask, integer(u"clipX", -1), integer(u"clipY", -1), integer(u"clipW", -1),
                     integer(u"clipH", -1));
  }
  // Must follow setTextures, where the size of the picture can replace the -1. A width of 200 at
  // scale 1.5 becomes 300; one still at -1 becomes 0.
  if (!sized) {
    // The picture's size, scaled like a size given on the page; none without a picture.
    s->width = s->width < 0 ? 0 : scaled(s->width);
    s->height = s->height < 0 ? 0 : scaled(s->height);
  }
  // The sprite is dropped without a message when its scene is not found, unlike fog or lights,
  // which report it.
  auto* scene = dynamic_cast<SceneSprite*>(container(Scene::kSceneSprite));
  if (!scene) {
    delete s;  // made but placed nowhere
    return;
  }
  LPCWSTR index = text(u"index");
  const int n = copies();
  if (n == 0) {
    scene->addSprite(name_, s, index);
    return;
  }
  scene->addSprite(orv::base::wstrPrintf(u"%s0", name_).c_str(), s, index);
  // The clones are named from 1 on, as the sprite itself is number 0: "star" with number 3 gives
  // star0, star1 and star2. Only the first carries the page's index.
  for (int k = 1; k < n; ++k) scene->addSprite(orv::base::wstrPrintf(u"%s%d", name_, k).c_str(), s->clone(), nullptr);
}

void PageBuilder::group2D() {
  std::optional<float> size = requiredDecimal(u"scale");
  if (!size) return;
  auto* scene = dynamic_cast<Scene2D*>(container(Scene::kScene2D));
  Texture* texture = picture(u"texture", true, true);
  Texture* mask = picture(u"mask", true, true);
  // A picture left out has been said in its own box: the group left without any stays empty, untold.
  Group2D* group = texture || mask || !pictureSaid_ ? new Rect2D(*size * canvas_.scale, texture, mask) : new Group2D();
  // Set before the cloning, so that the copies are made from a finished group.
  group->visible = visible();
  group->guiType = guiType(false);
  if (!scene) {
    delete group;
    return;
  }
  const int n = copies();
  if (n == 0) {
    scene->addGroup2D(name_, group);
    return;
  }
  scene->addGroup2D(orv::base::wstrPrintf(u"%s0", name_).c_str(), group);
  for (int k = 1; k < n; ++k) scene->addGroup2D(orv::base::wstrPrintf(u"%s%d", name_, k).c_str(), group->clone());
}

void PageBuilder::node3D() {
  std::optional<float> radius = decimal(u"radius");
  if (!radius) {
    // The message speaks of a Group3D for a Chip3D as well, since both are made here.
    absent(u"radius", u"Group3D");
    return;
  }
  Group3D* made = nullptr;
  if (is(type_, u"Group3D")) {
    LPCWSTR model = text(u"model");
    if (!model) {
      absent(u"model", u"Group3D");
      return;
    }
    made = Loader3DS().load(canvas_.resourceFolder, model, *radius, canvas_.getTextures());
    if (!made) return refused();  // the loader said why
  } else {
    Texture* texture = picture(u"texture", true, false);
    Texture* alpha = picture(u"alpha", true, false);
    made = new Chip3D(*radius, decimal(u"width").value_or(1.0f), decimal(u"height").value_or(1.0f),
                      integer(u"orientation", 2), texture, alpha);
  }
  made->visible = visible();
  made->guiType = guiType(false);
  if (auto at = vector(u"pos")) made->transform.translationV(*at);
  if (auto v = integer(u"detailLevel")) made->setDetailLevel(*v);
  // Tested with text() first, as 0 is itself a colour: an absent attribute must leave the model's
  // own colours alone, not set them to 0. The settings below are likewise applied only when given.
  if (text(u"color")) made->setColor(colour(u"color", 0));
  if (text(u"luminous")) made->setLuminous(colour(u"luminous", 0));
  if (auto v = integer(u"transparency")) made->setTransparency(*v);
  if (auto v = integer(u"reflectivity")) made->setReflectivity(*v);
  if (auto v = integer(u"flat")) made->setFlat(*v != 0);
  if (auto v = integer(u"wireframe")) made->setWireframe(*v != 0);
  if (auto v = integer(u"doubleside")) made->setDoubleSided(*v != 0);
  if (auto v = integer(u"environmentEnabled")) made->setEnvironmentEnabled(*v != 0);
  if (auto v = integer(u"billboard")) made->setBillboard(*v);
  if (auto v = integer(u"cullingPolicy")) made->cullingPolicy = *v;
  Scene* scene = container(Scene::kScene3D);
  // The node is in no scene yet, so it is still this method's to delete.
  if (!scene) {
    delete made;
    return;
  }
  const int n = copies();
  if (n == 0) {
    scene->addNode(name_, made);
    return;
  }
  scene->addNode(orv::base::wstrPrintf(u"%s0", name_).c_str(), made);
  for (int k = 1; k < n; ++k) {
    // Null means the copy would go beyond the bound on model memory. Copies already added stay: if
    // number 4 of 10 fails, the scene keeps 0 to 3 and the message names 4.
    Group3D* copy = made->cloneWithinBound(Group3D::kCopyMeshes | Group3D::kCopyMaterials);
    if (!copy) {
      refuseWhole(orv::base::wstrPrintf(u"with the copies of its element \"%s\" from %d on, %s", name_, k,
                                        tooMuchModelMemory().c_str()));
      return;
    }
    scene->addNode(orv::base::wstrPrintf(u"%s%d", name_, k).c_str(), copy);
  }
}

// Gives an existing node further models as its levels. They are all loaded before the node is
// touched, so a failure leaves it as it was.
void PageBuilder::levelOfDetail() {
  Group3D* target = node(u"container");
  if (!target) return absent(u"container");
  std::optional<float> radius = requiredDecimal(u"radius");
  if (!radius) return;
  std::optional<int> wanted = requiredInteger(u"levelNum");
  if (!wanted) return;
  std::optional<float> segment = requiredDecimal(u"segment");
  if (!segment) return;
  LPCWSTR list = requiredText(u"model");
  if (!list) return;
  std::vector<std::u16string> files = splitList(list);
  // A levelNum beyond the models listed uses the models listed.
  const int count =
      *wanted < static_cast<int>(files.size()) ? (*wanted > 0 ? *wanted : 0) : static_cast<int>(files.size());
  // A levelNum of 0 or less, or a list without names, changes nothing and is not reported.
  if (count == 0) return;
  std::vector<Group3D*> levels;
  for (int i = 0; i < count; ++i) {
    // Through the page's texture cache, which frees the levels' textures with the page.
    Group3D* level = Loader3DS().load(canvas_.resourceFolder, files[i].c_str(), *radius, canvas_.getTextures());
    if (!level) {
      for (Group3D* made : levels) delete made;
      return refused();  // the loader said why
    }
    levels.push_back(level);
  }
  // A clone made without kCopyLevels only borrows its original's levels. Those must not be put
  // into a shell here, or two owners would hold them.
  const bool ownsLevels = !target->isClone || (target->cloneFlags & Group3D::kCopyLevels) != 0;
  if (target->levels && ownsLevels) {
    // Levels the node had (a page that sets them again): kept with the page, as clones may share them.
    auto old = std::make_unique<Group3D>();
    old->levels = target->levels;
    old->levelCount = target->levelCount;
    owned_.levelShells.push_back(std::move(old));
  }
  // Cleared in both cases: the old levels now belong to the shell above or still to the original
  // node, and this node must no longer act on them.
  target->levels = nullptr;  // a clone's were its original's
  target->levelCount = 0;
  target->setLevels(levels.data(), count, *segment);
  if (target->isClone) target->cloneFlags |= Group3D::kCopyLevels;  // these levels are its own
  // Must come after setLevels, as levelShell compares each level's materials with those the node
  // has by then.
  for (Group3D* level : levels) owned_.levelShells.push_back(levelShell(level, *target));
}

void PageBuilder::textureAnimator() {
  Group3D* target = node(u"container");
  if (!target) return absent(u"container");
  LPCWSTR materialName = requiredText(u"material");
  if (!materialName) return;
  Material3D* material = target->findMaterial(materialName);
  if (!material) return absent(u"material");
  int first = 0;
  std::optional<int> count = frames(first);
  if (!count) return;
  TextureCache* cache = canvas_.getTextures();
  // Makes one list of *count textures, or null when the attribute is absent. Entry k is the frame
  // numbered first + k: with i0 = 3 and i1 = 6 the entries 0 to 3 come from files 3 to 6.
  auto pictures = [&](LPCWSTR attribute) -> Texture** {
    LPCWSTR pattern = text(attribute);
    if (!pattern || !cache) return nullptr;
    auto** list = new Texture*[*count];
    for (int k = 0; k < *count; ++k)
      list[k] = cache->get(canvas_.resourceFolder, frameFileName(pattern, first + k).c_str(), true, false);
    return list;
  };
  Texture** textures = pictures(u"texture");
  Texture** opacity = pictures(u"opamap");
  Texture** environment = pictures(u"envmap");
  auto* animator = new TextureAnimator(material, *count, textures, opacity, environment);
  owned_.textureAnimators.emplace_back(animator);
  // Stored by name on the canvas as well as in owned_, so that the animator can be looked up under
  // the page's name for it.
  canvas_.namedObjects.put(owned_.keepName(name_), animator);
}

void PageBuilder::modelAnimator() {
  Scene* scene = container(Scene::kScene3D);
  if (!scene) return absent(u"container");
  // The group already on the page is the animation's first model; the files loaded below follow
  // it.
  Group3D* first = node(u"group");
  if (!first) return absent(u"group");
  std::optional<float> radius = requiredDecimal(u"radius");
  if (!radius) return;
  LPCWSTR pattern = requiredText(u"model");
  if (!pattern) return;
  int i0 = 0;
  std::optional<int> models = frames(i0);
  if (!models) return;
  std::vector<Group3D*> loaded;
  for (int k = 0; k < *models; ++k) {
    Group3D* model = Loader3DS().load(canvas_.resourceFolder, frameFileName(pattern, i0 + k).c_str(), *radius,
                                      canvas_.getTextures());
    if (!model) {
      // None of the models has been handed to an animator yet, so those loaded so far are freed
      // here.
      for (Group3D* made : loaded) delete made;
      return refused();  // the loader said why
    }
    loaded.push_back(model);
  }
  // One more than the files loaded, for the group itself: i0 = 1 and i1 = 4 load 4 models and
  // animate 5. The loaded array ends with this method, so the animator must not hold on to it.
  auto* animator = new ModelAnimator(first, *models + 1, loaded.data());
  animator->addToScene(scene);
  owned_.modelAnimators.emplace_back(animator);
  canvas_.namedObjects.put(owned_.keepName(name_), animator);
}

// --- Scene settings ---

void PageBuilder::fog() {
  auto* scene = dynamic_cast<Scene3D*>(container(Scene::kScene3D));
  if (!scene) return absent(u"container");
  auto* made = new RasterFog();
  made->front = integer(u"front", 0);
  made->back = integer(u"back", 0);
  made->colour = colour(u"color", 0);
  // An environment holds one fog, so a later Fog element for the same scene replaces the earlier
  // one, which is freed first. Deleting null is harmless when there was none.
  delete scene->environment->fog;
  scene->environment->fog = made;
}

void PageBuilder::light() {
  auto* scene = dynamic_cast<Scene3D*>(container(Scene::kScene3D));
  if (!scene) return absent(u"container");
  // Without "dir" the direction is the zero vector, and without "color" the light is white.
  auto* made = new Light(vector(u"dir").value_or(Vector3(0.0f, 0.0f, 0.0f)), colour(u"color", 0xFFFFFF));
  owned_.lights.emplace_back(made);
  scene->addLight(name_, made);
}

void PageBuilder::camera() {
  auto* scene = dynamic_cast<Scene3D*>(container(Scene::kScene3D));
  if (!scene) return absent(u"container");
  // No camera is made: the element adjusts the one its scene already has. Attributes left out keep
  // their present values, so several Camera elements for one scene add up.
  Camera* c = scene->camera;
  if (auto v = vector(u"pos")) c->setPositionV(*v);
  if (auto v = vector(u"lookAt")) c->setLookAtV(*v);
  if (auto v = vector(u"upAxis")) c->setUp(*v);
  if (auto v = decimal(u"fov")) c->setFieldOfView(*v);
}

// --- Native controls and sounds ---

void PageBuilder::control() {
  auto* scene = dynamic_cast<SceneAWT*>(container(Scene::kSceneAWT));
  if (!scene) return absent(u"container");
  std::optional<int> x = coordinate(u"x");
  if (!x) return;
  std::optional<int> y = coordinate(u"y");
  if (!y) return;
  std::optional<int> width = coordinate(u"width");
  if (!width) return;
  std::optional<int> height = coordinate(u"height");
  if (!height) return;
  std::optional<int> id = requiredInteger(u"id");
  if (!id) return;
  static const struct {
    LPCWSTR name;
    int kind;
  } kKinds[] = {{u"BUTTON", AWTComponent::BUTTON},     {u"EDIT", AWTComponent::EDIT},
                {u"TEXTAREA", AWTComponent::TEXTAREA}, {u"COMBOBOX", AWTComponent::COMBOBOX},
                {u"LISTBOX", AWTComponent::LISTBOX},   {u"LABEL", AWTComponent::LABEL},
                {u"STATIC", AWTComponent::STATIC}};
  int kind = AWTComponent::BUTTON;  // anything else is a button
  // The names differ, so at most one matches and the loop needs no break. An absent AWTType
  // matches none and stays a button.
  for (const auto& k : kKinds) {
    if (is(text(u"AWTType"), k.name)) kind = k.kind;
  }
  auto* c = new AWTComponent(kind, *id, *x, *y, *width, *height, text(u"text"));
  c->setFont(canvas_.scaleInt(integer(u"fontSize", 16)), text(u"fontFace"), integer(u"fontItalic", 0) != 0,
             integer(u"fontWeight", 400));
  c->visible = visible();
  scene->addComponent(name_, c, text(u"index"));
  // Hidden only after addComponent, and only if there is a native control by then.
  if (!c->visible && c->control) c->control->hide();
  // Comes last, so that the canvas is told of the component once it is in its scene and its
  // visibility is settled.
  canvas_.onAWTComponentCreated(c);
}

void PageBuilder::sound() {
  LPCWSTR file = requiredText(u"src");
  SoundTable* table = canvas_.getSoundTable();
  // A missing src has already been reported by requiredText; a canvas without a sound table ends
  // here without a message.
  if (!file || !table) return;
  canvas_.namedObjects.put(owned_.keepName(name_), table->loadSound(canvas_.resourceFolder, file));
}

}  // namespace velodrift::engine
