// Reading a pocketsphinx acoustic model's context-independent states.
#include "tools/recog-train/sphinx_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace recogtrain {

namespace {

using Bytes = std::string;

std::string tooLongText() {
  return "longer than a model's file may be (" + std::to_string(kSphinxFileBytes >> 20) + " MiB)";
}

// The file whole, up to the limit of a model's file: false, with why in `why`, when it cannot be read or is
// longer.
bool readAll(const std::string& path, Bytes* out, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  out->clear();
  char buffer[1 << 16];
  errno = 0;
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (static_cast<std::size_t>(in.gcount()) > kSphinxFileBytes - out->size()) {
      *why = tooLongText();
      return false;
    }
    out->append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) *why = "cannot be read" + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
  return !in.bad();
}

// A little-endian reader that stops at the end of its bytes.
struct Reader {
  const Bytes& b;
  std::size_t at = 0;
  bool ok = true;
  std::int32_t i32() {
    if (at + 4 > b.size()) return ok = false, 0;
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(k)]);
    at += 4;
    return static_cast<std::int32_t>(v);
  }
  float f32() {
    const std::int32_t v = i32();
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
};

// The float arrays of an "s3" file (means, variances, transition matrices): the text header up to
// "endhdr", the byte-order word 0x11223344, then `dims` counts, then the per-stream widths when
// `widths` is set, the value count and the values.
bool s3File(const std::string& path, std::size_t dims, bool widths, std::vector<std::int32_t>* counts,
            std::vector<float>* values, std::string* error) {
  Bytes b;
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::string why;
  if (!readAll(path, &b, &why)) return fail(why);
  const std::size_t end = b.find("endhdr\n");
  if (b.compare(0, 3, "s3\n") != 0 || end == Bytes::npos) return fail("not an s3 file");
  Reader r{b, end + 7};
  if (r.i32() != 0x11223344) return fail("not little-endian");
  counts->clear();
  for (std::size_t i = 0; i < dims; ++i) counts->push_back(r.i32());
  // A width is read for every stream the file claims, while it has bytes for them.
  if (widths)
    for (std::int32_t i = 0; r.ok && i < (*counts)[1]; ++i) counts->push_back(r.i32());
  const std::int32_t n = r.i32();
  if (!r.ok || n < 0 || r.at + 4 * std::size_t(n) > b.size()) return fail("truncated");
  if (std::any_of(counts->begin(), counts->end(), [](std::int32_t c) { return c < 0; }))
    return fail("a negative count");
  values->resize(static_cast<std::size_t>(n));
  for (auto& v : *values) v = r.f32();
  return true;
}

}  // namespace

std::string SphinxModel::param(const std::string& name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return "";
}

bool readSphinxModel(const std::string& dir, SphinxModel* out, std::string* error) {
  SphinxModel m;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // mdef: "BMDF", version, the length and text of its format description, then n_ciphone, n_phone,
  // n_emit_state, n_ci_sen, n_sen, n_tmat, n_sseq, n_ctx, n_cd_tree, the silence phone and the
  // base phones' names. The context-independent senones come first: phone p, state k is 3p + k.
  Bytes b;
  std::string why;
  if (!readAll(dir + "/mdef", &b, &why)) return fail(dir + "/mdef: " + why);
  if (b.compare(0, 4, "BMDF") != 0) return fail(dir + "/mdef: not a binary mdef");
  Reader r{b, 4};
  r.i32();
  const std::int32_t described = r.i32();
  if (described < 0) return fail(dir + "/mdef: bad description length");
  r.at += static_cast<std::size_t>(described);
  const std::int32_t ciPhones = r.i32();
  r.i32();
  const std::int32_t emitting = r.i32(), ciSenones = r.i32();
  for (int i = 0; i < 5; ++i) r.i32();
  const std::int32_t silence = r.i32();
  // The senone count is checked in 64 bits: three times a phone count read from the file need not fit an int.
  if (!r.ok || ciPhones <= 0 || emitting != 3 || std::int64_t{ciSenones} != 3 * std::int64_t{ciPhones} || silence < 0 ||
      silence >= ciPhones)
    return fail(dir + "/mdef: not three states a phone");
  if (static_cast<std::size_t>(ciPhones) > kSphinxPhones)
    return fail(dir + "/mdef: more than " + std::to_string(kSphinxPhones) + " base phones");
  for (std::int32_t p = 0; p < ciPhones; ++p) {
    const std::size_t nul = b.find('\0', r.at);
    if (nul == Bytes::npos) return fail(dir + "/mdef: truncated phone names");
    m.phones.push_back(b.substr(r.at, nul - r.at));
    r.at = nul + 1;
  }
  m.silence = static_cast<std::size_t>(silence);

  // means and variances: codebooks x streams x densities, each stream its own width.
  for (int which = 0; which < 2; ++which) {
    std::vector<std::int32_t> c;
    std::vector<float> v;
    const std::string path = dir + (which ? "/variances" : "/means");
    if (!s3File(path, 3, true, &c, &v, error)) return false;
    if (c[0] != ciPhones || c[1] <= 0 || c[2] <= 0) return fail(path + ": one codebook a base phone is expected");
    const std::vector<std::size_t> width(c.begin() + 3, c.end());
    if (which && (std::size_t(c[1]) != m.streams || std::size_t(c[2]) != m.densities || width != m.width))
      return fail(path + ": streams or densities other than the means'");
    m.streams = static_cast<std::size_t>(c[1]);
    m.densities = static_cast<std::size_t>(c[2]);
    m.width = width;
    std::size_t total = 0;
    for (std::size_t w : m.width) total += w;
    std::size_t values = 0, vectors = 0;
    if (std::count(m.width.begin(), m.width.end(), 0) != 0 ||
        __builtin_mul_overflow(std::size_t(ciPhones), m.densities, &values) ||
        __builtin_mul_overflow(values, total, &values) || v.size() != values)
      return fail(path + ": value count does not fit");
    // Each density of each stream is a vector of its own, however few values it has.
    if (__builtin_mul_overflow(std::size_t(ciPhones) * m.streams, m.densities, &vectors) || vectors > kSphinxVectors)
      return fail(path + ": more than " + std::to_string(kSphinxVectors) + " codebook vectors");
    auto& into = which ? m.vars : m.means;
    into.assign(static_cast<std::size_t>(ciPhones), {});
    std::size_t at = 0;
    for (auto& phone : into) {
      phone.resize(m.streams);
      for (std::size_t s = 0; s < m.streams; ++s)
        for (std::size_t d = 0; d < m.densities; ++d, at += m.width[s])
          phone[s].emplace_back(v.begin() + static_cast<std::ptrdiff_t>(at),
                                v.begin() + static_cast<std::ptrdiff_t>(at + m.width[s]));
    }
  }

  // sendump: length-prefixed header strings up to an empty one, the codeword and senone counts,
  // then per stream and codeword one byte a senone: the weight as -ln(w) / (1024 ln 1.0001).
  Bytes dump;
  if (!readAll(dir + "/sendump", &dump, &why)) return fail(dir + "/sendump: " + why);
  Reader w{dump, 0};
  for (std::int32_t n; (n = w.i32()) != 0 && w.ok;) w.at += static_cast<std::size_t>(std::max(0, n));
  const std::int32_t codewords = w.i32(), senones = w.i32();
  if (!w.ok || codewords != std::int32_t(m.densities) || senones < ciSenones ||
      w.at + m.streams * std::size_t(codewords) * std::size_t(senones) > dump.size())
    return fail(dir + "/sendump: does not fit the codebooks");
  const double step = 1024 * std::log(1.0001);
  m.weights.assign(static_cast<std::size_t>(ciSenones),
                   std::vector<std::vector<float>>(m.streams, std::vector<float>(m.densities)));
  for (std::size_t s = 0; s < m.streams; ++s)
    for (std::size_t c = 0; c < m.densities; ++c)
      for (std::int32_t sen = 0; sen < ciSenones; ++sen)
        m.weights[static_cast<std::size_t>(sen)][s][c] = static_cast<float>(std::exp(
            -step * static_cast<std::uint8_t>(
                        dump[w.at + (s * m.densities + c) * std::size_t(senones) + static_cast<std::size_t>(sen)])));

  // transition_matrices: per phone 3 x 4 weights from each state to itself, the next, ... (counts:
  // each row is normalised here).
  {
    std::vector<std::int32_t> c;
    std::vector<float> v;
    if (!s3File(dir + "/transition_matrices", 3, false, &c, &v, error)) return false;
    if (c[0] < ciPhones || c[1] != 3 || c[2] != 4 || v.size() < std::size_t(ciPhones) * 12)
      return fail(dir + "/transition_matrices: not three states a phone");
    for (std::size_t p = 0; p < std::size_t(ciPhones); ++p) {
      std::array<float, 3> stay{};
      for (std::size_t k = 0; k < 3; ++k) {
        const float* row = &v[12 * p + 4 * k];
        const float sum = row[0] + row[1] + row[2] + row[3];
        if (!(sum > 0)) return fail(dir + "/transition_matrices: a state that leads nowhere");
        stay[k] = row[k] / sum;
      }
      m.stay.push_back(stay);
    }
  }

  Bytes text;
  if (!readAll(dir + "/feat.params", &text, &why)) return fail(dir + "/feat.params: " + why);
  std::istringstream params(text);
  for (std::string name, value; params >> name >> value;) {
    const std::size_t start = name.find_first_not_of('-');
    if (start == std::string::npos) return fail(dir + "/feat.params: an option of dashes only: " + name);
    m.params.emplace_back(name.substr(start), value);
  }
  *out = std::move(m);
  return true;
}

}  // namespace recogtrain
