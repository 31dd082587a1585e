// The game's own artwork: pieces that stand apart from the board, quiet backs under the deployment
// texts, the rank marks of the soldiers and how-to-play pages that keep their text on the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ranqor/resources.h"
#include "ranqor/screens.h"

namespace ranqor {
namespace {

// The image of a resource, decoded as the game loads it.
struct Image {
  CGapiSurface surface;
  Image(int id, const char16_t* type) {
    const std::vector<std::uint8_t> png = loadResource(id, type);
    EXPECT_EQ(surface.CreateSurfaceFromPng(png.data(), png.size()), GD_OK) << id;
  }
  DWORD at(int x, int y) const { return orv::gd104::toColour(surface.pixel(x, y)); }
};

// Relative luminance of an sRGB colour, and the contrast ratio of two colours (1 to 21).
double luminance(DWORD colour) {
  auto channel = [&](int shift) {
    const double c = ((colour >> shift) & 0xFF) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}
double contrast(DWORD a, DWORD b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr int kPlayBackgrounds[3] = {147, 153, 154};

// A shown piece must not melt into either colour of its board's squares, and its white label must be
// easy to read on it, in every board style and for both sides.
TEST(Artwork, ShownPiecesStandApartFromTheSquaresAndTheirLabelsFromThePiece) {
  for (int style = 0; style < 3; ++style) {
    const Image board(kPlayBackgrounds[style], u"PNG");
    const DWORD squares[2] = {board.at(15, 15), board.at(45, 15)};
    ASSERT_NE(squares[0], squares[1]) << style;
    for (std::int32_t code = 1; code <= 36; ++code) {
      if (code > 16 && code < 21) continue;
      SCOPED_TRACE(std::to_string(style) + "/" + std::to_string(code));
      const Image piece(pieceResourceId(code, style), pieceResourceType(style));
      const DWORD body = piece.at(5, 5);
      for (DWORD square : squares) EXPECT_GE(contrast(body, square), 1.8) << std::hex << body << " on " << square;
      EXPECT_GE(contrast(body, 0xFFFFFF), 4.5) << std::hex << body;
    }
  }
}

// The deployment screen darkens the computer's half (to 75 of 255) and writes its instructions over the
// hidden pieces there: the back of a hidden piece, darkened so, is one even dark shade under the text.
TEST(Artwork, AHiddenPieceIsQuietUnderTheDeploymentShade) {
  auto shaded = [](DWORD c) {
    DWORD out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= (((c >> shift) & 0xFF) * 75 / 255) << shift;
    return out;
  };
  for (int style = 0; style < 3; ++style) {
    SCOPED_TRACE(style);
    const Image back(pieceResourceId(21, style, true), pieceResourceType(style));
    double darkest = 1, brightest = 0;
    for (int y = 3; y < 27; ++y)
      for (int x = 3; x < 27; ++x) {
        const double l = luminance(shaded(back.at(x, y)));
        darkest = std::min(darkest, l);
        brightest = std::max(brightest, l);
      }
    EXPECT_LT((brightest + 0.05) / (darkest + 0.05), 1.5);
    EXPECT_GE(contrast(shaded(back.at(5, 5)), 0xE0E0E0), 7.0);  // the small font's colour
  }
}

// A soldier's marks count its rank, so the order shows on the board: more marks, higher rank, and none
// on any other piece.
TEST(Artwork, SoldiersCarryMoreMarksTheHigherTheyRank) {
  for (int style = 0; style < 3; ++style) {
    SCOPED_TRACE(style);
    int previous = 0;
    for (std::int32_t code = 1; code <= 16; ++code) {
      const Image piece(pieceResourceId(code, style), pieceResourceType(style));
      const DWORD body = piece.at(5, 5);
      int marked = 0;
      for (int y = 19; y < 25; ++y)
        for (int x = 5; x < 25; ++x) marked += piece.at(x, y) != body;
      if (code >= 2 && code <= 9) {
        EXPECT_GT(marked, previous) << code;
        previous = marked;
      } else if (code != kPlayerFlag) {
        EXPECT_EQ(marked, 0) << code;
      }
    }
  }
}

// Every how-to-play page keeps its lines on the page: nothing in the right margin below the title bar
// and nothing along the bottom.
TEST(Artwork, HowToPlayPagesKeepTheirTextOnThePage) {
  for (int id : {138, 134, 135, 139, 137}) {
    SCOPED_TRACE(id);
    const Image page(id, u"PNG");
    const DWORD paper = page.at(120, 316);
    int outside = 0;
    for (int y = 26; y < 320; ++y)
      for (int x = 0; x < 240; ++x) outside += (x >= 234 || y >= 300) && page.at(x, y) != paper;
    EXPECT_EQ(outside, 0);
  }
}

}  // namespace
}  // namespace ranqor
