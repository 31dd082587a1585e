// What the page fuzz programs share: a device root holding the demo tree (pages, pictures, models,
// sounds and an archive), a 240x320 frame on the headless screen, and a run that loads a page of the
// tree's folder into a new canvas and plays it as a person would: frames on the manual clock, taps over
// the whole screen and the hardware keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velodrift::engine {
class Window;
}  // namespace velodrift::engine

namespace velodrift::pagefuzz {

// The demo tree's folder on the device; the first call writes the tree, registers its archive and opens
// the frame.
const std::u16string& demoFolder();
// The 240x320 frame the pages' canvases live in.
velodrift::engine::Window& frame();
// Writes the bytes as the file `name` of the demo folder.
void writeDemoFile(const std::string& name, const std::uint8_t* data, std::size_t size);
// Loads the page file `name` of the demo folder into a new canvas, plays it and closes it.
void playPage(const std::u16string& name);

}  // namespace velodrift::pagefuzz
