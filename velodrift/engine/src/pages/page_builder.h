// The makers of page objects: one page object (a key of the page file) read from its attribute list
// and made by its "type" into the canvas: scenes, sprites, 2-D rectangles, 3-D models and chips,
// level-of-detail sets, animators, fog, lights, cameras, native controls and sounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {

class Canvas;
class Group3D;
class Scene;
class Texture;
struct PageObjects;

class PageBuilder {
 public:
  // attributes: the object's parsed attribute list (it must hold "type").
  PageBuilder(Canvas& canvas, PageObjects& owned, LPCWSTR name, Hashtable* attributes);
  // Makes the object of the type named; a type it does not know makes nothing.
  void build();
  // When the object is a scene that draws (sprites, 2-D shapes, 3-D nodes): its width and height in
  // pixels as the page gives them (page units times the canvas's scale, or "N%" of its client size),
  // rounded and held to no limit; nullopt for other objects and for a scene without a width or height
  // (which the making says is absent).
  std::optional<std::pair<double, double>> sceneSize() const;
  // Why a scene of that size cannot be drawn ("its 3-D scene \"name\" of W x H pixels is larger than
  // the game can draw ..."), or empty: a side below 0 or beyond kMaxSceneSide.
  std::u16string undrawableScene(double width, double height) const;
  // Why scenes of that many pixels together cannot be drawn on one page ("its scenes hold N pixels
  // together, more than ..."), or empty: beyond kMaxPagePixels.
  static std::u16string overfullPage(double pixels);
  // The objects this one makes (the copies "number" asks for, else one; none for a type that makes
  // nothing) and the model files it loads, as its attributes say.
  long long elements() const;
  long long models() const;
  // Why objects and model files that many together are more than a page holds, or empty.
  std::u16string overBounds(long long elements, long long models) const;
  // Why that many scenes are more than a page holds, or empty.
  static std::u16string tooManyScenes(long long scenes);
  // Whether the object is a scene (of any kind).
  bool isScene() const;

 private:
  void scene();
  void sprite();
  void group2D();
  void node3D();
  void levelOfDetail();
  void textureAnimator();
  void modelAnimator();
  void fog();
  void light();
  void camera();
  void control();
  void sound();

  // Attribute readers; absent (or empty) attributes give nullopt or the default.
  LPCWSTR text(LPCWSTR attribute) const;
  std::optional<int> integer(LPCWSTR attribute) const;
  int integer(LPCWSTR attribute, int fallback) const;
  std::optional<float> decimal(LPCWSTR attribute) const;
  std::uint32_t colour(LPCWSTR attribute, std::uint32_t fallback) const;
  std::optional<Vector3> vector(LPCWSTR attribute) const;
  // A required attribute: when absent a box says so ("The <attribute> of <type> is absent.").
  std::optional<int> requiredInteger(LPCWSTR attribute);
  std::optional<float> requiredDecimal(LPCWSTR attribute);
  LPCWSTR requiredText(LPCWSTR attribute);
  void absent(LPCWSTR attribute, LPCWSTR typeName = nullptr);
  // The object is not made, and a box has said why.
  void refused();
  // A page coordinate on the screen: times the canvas's scale, to the nearest integer.
  int scaled(int value) const;
  // A scene's "x", "y", "width" or "height" in pixels before it is held to the pixel limit: page units
  // times the scale, or "N%" of percentOf (when percentOf is not -1); nullopt when absent.
  std::optional<double> length(LPCWSTR attribute, int percentOf = -1) const;
  // "x", "y", "width" or "height" of a scene, sprite or control; a scene's size may be "N%" of
  // the canvas's client size.
  std::optional<int> coordinate(LPCWSTR attribute, int percentOf = -1);
  // The picture named by the attribute, from the page's texture cache; null when none is named or
  // its file gave no pixels (pictureSaid_ set when its own box said why).
  Texture* picture(LPCWSTR attribute, bool powerOfTwo, bool pad);
  // The picture of the attribute turned as "transform" says: a copy kept in the page's texture cache
  // for that picture and way of turning (the picture itself is shared unturned); null when there is no
  // room for it.
  Texture* turned(LPCWSTR attribute, bool powerOfTwo, bool pad);
  // The scene named by "container" when it is of that kind, else null.
  Scene* container(int kind) const;
  // The 3-D node named by the attribute, else null.
  Group3D* node(LPCWSTR attribute) const;
  // The frame range i0 .. i1 as a count (a box when either is absent or they make no range).
  std::optional<int> frames(int& first);
  // "button" 1, "checkbox" 2, and for sprites "hyperlink" 3 and "tiplink" 4; 0 otherwise.
  int guiType(bool links) const;
  bool visible() const { return integer(u"visible", 1) != 0; }
  // n copies named name0 .. name(n - 1) when "number" asks for them, else 0 (held to what a page holds).
  int copies() const;
  // "number" as the page gives it.
  long long copiesAsked() const;
  // Whether the page has room for this object (and its copies) and the model files it loads; when it
  // has not, one box says so and the object is not made.
  bool roomFor(long long elements, long long models);
  // The box of a page whose object is refused while it is made: "The page \"name\" cannot be shown
  // whole: <why>."; the object is then refused (Canvas::refusedObject).
  void refuseWhole(const std::u16string& why);
  bool knownType() const;

  Canvas& canvas_;
  PageObjects& owned_;
  LPCWSTR name_;
  Hashtable* attributes_;
  LPCWSTR type_;
  bool pictureSaid_ = false;  // a picture of this object was left out with a box of its own that said why
};

// The file name of frame k of a pattern: its first "%d" (or "%Nd", "%0Nd") becomes k and every
// other character stays as written, so a page's pattern is never taken as a format.
std::u16string frameFileName(LPCWSTR pattern, int k);

}  // namespace velodrift::engine
