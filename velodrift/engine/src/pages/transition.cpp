// The colour fade between pages, drawn through a colour-blend paint filter.
#include "velodrift/engine/transition.h"

#include <memory>

#include "compat/ui/host.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/image.h"

namespace velodrift::engine {

void ColorFadeTransition::run(Canvas* canvas, bool backward) {
  if (!canvas) return;
  auto filter = std::make_unique<ColorBlendFilter>(color, 0);
  canvas->addPaintFilter(kColorFadeFilterName, filter.get());
  // Held as a float product so that a huge or odd duration cannot overflow the step count.
  const float steps = duration * static_cast<float>(stepsPerSecond);
  if (steps >= 1.0f && steps < 1e6f && stepsPerSecond > 0) {
    const int n = static_cast<int>(steps);
    const DWORD stepMs = static_cast<DWORD>(1000 / stepsPerSecond);
    for (int k = 0; k <= n; ++k) {
      const int i = backward ? n - k : k;
      filter->weight = i * 255 / n;
      const DWORD start = orv::ui::clockNow();
      canvas->renderScenes();
      canvas->present();
      const DWORD took = orv::ui::clockNow() - start;
      if (took < stepMs) pauseFor(stepMs - took);
    }
  }
  canvas->removePaintFilter(kColorFadeFilterName);
}

}  // namespace velodrift::engine
