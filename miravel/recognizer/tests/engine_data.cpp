// The engine data of the recognizer's tests.
#include "engine_data.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "miravel/recognizer/edu.h"

namespace writer = miravel::recognizer::writer;

EngineData::EngineData(const std::string& model, std::uint32_t frameSize, std::uint32_t queueElements)
    : images(writer::engineImages(model, frameSize, queueElements)) {}

EngineData::EngineData(const writer::Bytes& collection) {
  for (std::uint32_t id = 200; id < 210; ++id) {
    void* block = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(
        eduGetBlockByIDInBuffer(collection.data(), static_cast<std::uint32_t>(collection.size()), id, &size, &block),
        EDU_RC_OK)
        << "block " << id;
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    // A null block becomes an empty image instead of being left out, so that the later blocks keep
    // their places: block 205 stays images[5] even when block 203 gave no data.
    images.push_back({id, bytes ? writer::Bytes(bytes, bytes + size) : writer::Bytes{}});
  }
}

EngineData EngineData::described(const std::string& description) {
  writer::Bytes collection;
  std::string error;
  EXPECT_TRUE(writer::fromDescription(description, collection, error)) << error;
  return EngineData(collection);
}

EsrInitData* EngineData::init(std::uint32_t mask) {
  // Starts from an empty record so that no pointer of an earlier call stays in an unused slot. The
  // record borrows the bytes of images, so a change to images calls for a new init().
  init_ = EsrInitData{};
  init_.ulMask = mask;
  for (std::size_t i = 0; i < images.size() && i < 11; ++i) {
    init_.pImages[i] = images[i].data.data();
    init_.ulSizes[i] = static_cast<std::uint32_t>(images[i].data.size());
  }
  return &init_;
}

const EseResourceTable* EngineData::table(std::uint32_t mask) {
  const EsrInitData* d = init(mask);
  char* kept = nullptr;
  EXPECT_EQ(eseBuildResourceTable(d->pImages, d->ulSizes, mask, &table_, &kept), 0);
  // reset() frees the name kept for the previous table, so a pointer from keptModel() lasts only
  // until the next call.
  kept_.reset(kept);
  return &table_;
}

void EngineData::Free::operator()(char* p) const { std::free(p); }
