// A small model block (block 11) for the utility and vocabulary-manager tests.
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
#include "recog_gen/recog_gen.h"

namespace vocab_fixture {

using recog_gen::Bytes;

struct ModelShape {
  std::int32_t wide = 0;
  std::int32_t left = 1, right = 1;
  std::int32_t noLeftContext = 0;
};

inline Bytes modelPayload(const ModelShape& shape = {}) {
  const std::vector<std::string> names = {"sil", "a", "b", "#", "x"};
  Bytes b(0x70, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto table = [&](std::size_t headerField, const Bytes& t) {
    b.resize((b.size() + 3) & ~std::size_t(3), 0);
    put32(headerField, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), t.begin(), t.end());
  };
  put32(0x04, static_cast<std::uint32_t>(names.size()));
  put32(0x08, 12);
  put16(0x1e, 0);  // silence
  put16(0x20, 3);  // boundary "#"
  put32(0x28, static_cast<std::uint32_t>(shape.wide));
  Bytes text, offs;
  for (const auto& n : names) {
    offs.push_back(static_cast<std::uint8_t>(text.size()));
    offs.push_back(0);
    text.insert(text.end(), n.begin(), n.end());
    text.push_back(0);
  }
  table(0x40, text);
  table(0x50, offs);
  table(0x44, recog_gen::i16s({3, 3, 3, 0, 0, 1, 2, 3, 2}));
  table(0x64, recog_gen::i16s({0, 3, 6, 7, 7, 9}));
  table(0x60, recog_gen::u32s({1, 4, 0, 7, 0, 0, 0, 0, 0}));
  // Answers: question 0 is "is it the boundary", question 8 "is it b".
  Bytes answers(16, 0);
  answers[0 + 3] = 1;
  answers[8 + 2] = 1;
  table(0x58, answers);
  auto node = [](std::int32_t no, std::int32_t yes, std::int32_t q, std::int32_t fourth) {
    return recog_gen::u32s({static_cast<std::uint32_t>(no), static_cast<std::uint32_t>(yes),
                            static_cast<std::uint32_t>(q), static_cast<std::uint32_t>(fourth)});
  };
  Bytes nodes = node(-shape.left, shape.right, 0, 0);
  const std::int32_t step = shape.wide ? 2 : 1;  // wide buffers put a 0 unit after each phone
  recog_gen::append(nodes, node(2, 3, 0, -step));
  recog_gen::append(nodes, node(0, 0, -1, 100));
  recog_gen::append(nodes, node(0, 0, -1, 101));
  recog_gen::append(nodes, node(5, 6, 8, step));
  recog_gen::append(nodes, node(0, 0, -1, 200));
  recog_gen::append(nodes, node(0, 0, -1, 201));
  recog_gen::append(nodes, node(0, 0, -1, 300));
  table(0x5c, nodes);
  table(0x48, recog_gen::i16s({0, 0}));
  table(0x4c, recog_gen::i16s({0, 0}));
  // Transition classes: units 100 and 101 class 1, 200 and 201 class 2, 300 class 3, the
  // rest class 0; class c costs self-loop 10 + c, forward 20 + c.
  std::vector<std::int16_t> classes(302, 0);
  classes[100] = classes[101] = 1;
  classes[200] = classes[201] = 2;
  classes[300] = 3;
  put32(0x0c, static_cast<std::uint32_t>(classes.size()));
  table(0x68, recog_gen::i16s(classes));
  table(0x6c, recog_gen::u32s({10, 20, 11, 21, 12, 22, 13, 23}));
  put16(0x1c, 0xFF);  // absent phone
  put32(0x24, static_cast<std::uint32_t>(shape.noLeftContext));
  return b;
}

// The block as a resource image's data start holds it: head (id 11, size, section type), payload.
inline Bytes modelBlock(const ModelShape& shape = {}, std::uint32_t section = 9) {
  Bytes payload = modelPayload(shape);
  Bytes out = recog_gen::u32s({11, static_cast<std::uint32_t>(12 + payload.size()), section});
  recog_gen::append(out, payload);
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
