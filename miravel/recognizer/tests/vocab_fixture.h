// A small model block (block 11) for the utility and vocabulary-manager tests, written by the
// data writer.
//
// Phones: 0 "sil", 1 "a", 2 "b", 3 "#" (the boundary phone), 4 "x"; left and right context
// extents 1. Unit lists and trees:
//   sil: entries 3, 3, 3 (a leaf, unit 300, three times)
//   a:   entries 0, 0, 1. Entry 0 asks whether the left neighbour is the boundary (unit 101) or
//        not (100); entry 1 asks whether the right neighbour is "b" (201) or not (200).
//   b:   entry 2, which has no tree: "b" produces nothing
//   #:   no entries
//   x:   entries 3, 2 (the second has no tree and is skipped)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "miravel/recognizer/writer/writer.h"

namespace vocab_fixture {

using miravel::recognizer::writer::Bytes;

struct ModelShape {
  std::int32_t wide = 0;
  std::int32_t left = 1, right = 1;
  std::int32_t noLeftContext = 0;
};

inline Bytes modelPayload(const ModelShape& shape = {}) {
  miravel::recognizer::writer::AcousticModel m;
  m.names = {"sil", "a", "b", "#", "x"};
  m.units = {3, 3, 3, 0, 0, 1, 2, 3, 2};
  m.ranges = {0, 3, 6, 7, 7, 9};
  m.roots = {1, 4, 0, 7, 0, 0, 0, 0, 0};
  // Answers: question 0 is "is it the boundary", question 8 "is it b".
  m.answers.assign(16, 0);
  m.answers[0 + 3] = 1;
  m.answers[8 + 2] = 1;
  const std::int32_t step = shape.wide ? 2 : 1;  // wide buffers put a 0 unit after each phone
  m.nodes = {{-shape.left, shape.right, 0, 0},
             {2, 3, 0, -step},
             {0, 0, -1, 100},
             {0, 0, -1, 101},
             {5, 6, 8, step},
             {0, 0, -1, 200},
             {0, 0, -1, 201},
             {0, 0, -1, 300}};
  m.labelStates = {0, 0};
  m.statePhones = {0, 0};
  // Transition classes: units 100 and 101 class 1, 200 and 201 class 2, 300 class 3, the
  // rest class 0; class c costs self-loop 10 + c, forward 20 + c. Twelve classes in all.
  m.classes.assign(302, 0);
  m.classes[100] = m.classes[101] = 1;
  m.classes[200] = m.classes[201] = 2;
  m.classes[300] = 3;
  for (std::uint32_t c = 0; c < 12; ++c) m.costs.push_back({10 + c, 20 + c});
  m.absent = 0xFF;
  m.leadIn = 0;    // silence
  m.boundary = 3;  // "#"
  m.wide = static_cast<std::uint32_t>(shape.wide);
  m.contextFlag = static_cast<std::uint32_t>(shape.noLeftContext);
  return miravel::recognizer::writer::modelPayload(m);
}

// The block as a resource image's data start holds it: head (id 11, size, section type), payload.
inline Bytes modelBlock(const ModelShape& shape = {}, std::uint32_t section = 9) {
  Bytes payload = modelPayload(shape);
  Bytes out = miravel::recognizer::writer::u32s({11, static_cast<std::uint32_t>(12 + payload.size()), section});
  miravel::recognizer::writer::append(out, payload);
  return out;
}

// A resource table whose section `type` holds only the block.
inline EseResourceTable tableWith(const Bytes& block, std::uint32_t type) {
  EseResourceTable t;
  t.sections[0].type = ESE_TYPE_AUDIO_INPUT;
  t.sections[1].type = ESE_TYPE_RECO;
  t.sections[2].type = ESE_TYPE_ACBF;
  EseResourceSection& s = t.sections[type == ESE_TYPE_RECO ? 1 : 2];
  s.count = 1;
  s.refs[0].data = block.data();
  s.refs[0].size = static_cast<std::uint32_t>(block.size());
  return t;
}

}  // namespace vocab_fixture
