// The engine data of the recognizer's tests: resource images (generated, or the blocks 200 to 209
// of an "engdata.bin" collection) kept while the fixture lives, handed over as the application
// hands them to esrCreate or as the pointer-form resource table the engine builds of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/writer/writer.h"

class EngineData {
 public:
  // writer::engineImages: model, frame size and queue length.
  EngineData(const std::string& model, std::uint32_t frameSize, std::uint32_t queueElements);
  // The blocks 200 to 209 of a collection, found as the application finds them (copied).
  explicit EngineData(const miravel::recognizer::writer::Bytes& collection);
  // The collection of a writer description, as above.
  static EngineData described(const std::string& description);

  // The images in bit order, to be changed before they are handed over; an eleventh is RESPCH.
  std::vector<miravel::recognizer::writer::Block> images;

  // The images that the mask names, as esrCreate takes them; the same record at every call.
  EsrInitData* init(std::uint32_t mask = 1023);
  // The resource table of the images that the mask names, as they are now; a header that fails
  // its check fails the test.
  const EseResourceTable* table(std::uint32_t mask = 1023);
  // The model name the last table kept.
  const char* keptModel() const { return kept_.get(); }

 private:
  struct Free {
    void operator()(char* p) const;
  };
  EsrInitData init_{};
  EseResourceTable table_{};
  std::unique_ptr<char, Free> kept_;
};
