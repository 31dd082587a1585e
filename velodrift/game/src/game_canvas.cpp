// The race canvas as far as it stands: the race's names and what the frame reads at its end, and a
// screen that says the race is not built yet (a tap leaves the race as its exit button would).
#include "velodrift/game/game_canvas.h"

#include "compat/base/wtext.h"
#include "compat/ui/gdi.h"
#include "velodrift/engine/image.h"
#include "velodrift/game/game_frame.h"

GameCanvas::GameCanvas(GameFrame* owner) : Canvas(u"gameCanvas", 1.0f), frame(owner) {
  setHollowBackground();
  setMouseListener(this);
}

GameCanvas::~GameCanvas() = default;

void GameCanvas::setupRace(const std::vector<std::u16string>& paintings, const std::vector<std::u16string>& tracks,
                           int vehicleIndex, int paintingCount, int trackIndex, LPCWSTR player) {
  if (frame) move(0, 0, frame->getWidth(), frame->getHeight());
  if (trackIndex >= 0 && trackIndex < static_cast<int>(tracks.size()))
    trackName = tracks[static_cast<size_t>(trackIndex)];
  if (vehicleIndex >= 0 && vehicleIndex < paintingCount && vehicleIndex < static_cast<int>(paintings.size()))
    paintingName = paintings[static_cast<size_t>(vehicleIndex)];
  playerName = player ? player : u"";
  laps = frame && frame->exercise ? 1 : 2;
  ready = 1;
}

void GameCanvas::afterRender(float dt) {
  (void)dt;
  HDC dc = backBufferDC();
  if (!dc || !ready) return;
  if (getBackBuffer()) getBackBuffer()->image()->fill(0);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 255, 0));
  const std::u16string text = std::u16string(frame && frame->exercise ? u"Exercise race" : u"Race") + u" on " +
                              trackName + u"\r\nPainting: " + paintingName + u"\r\nRider: " + playerName +
                              u"\r\n\r\nThe race is not built yet.\r\nTap to leave.";
  RECT box{8, 8, getWidth() - 8, getHeight() - 8};
  DrawText(dc, text.c_str(), -1, &box, DT_WORDBREAK);
}

void GameCanvas::onMouse(Window* window, UINT message, WPARAM keys, int x, int y) {
  (void)window, (void)keys, (void)x, (void)y;
  if (message == WM_LBUTTONUP && ready && frame) frame->endRace(0);
}
