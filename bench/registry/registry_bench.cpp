// Reading the registry file as a start does, for files of each shape at 64 KB, 1 MB and 16 MB (or as much
// of them as a registry may hold): processor time and memory held per byte of file, which must not grow
// with the file; and whether the file was refused (a shape that passes a bound of the registry is refused
// as soon as it does). Shapes: keys each one level below the last (a key line of 512 names), keys side by
// side, values side by side in one key, values of the largest size, and a key line 20,000 levels deep.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "compat/base/devpath.h"
#include "compat/kernel/registry.h"
#include "compat/kernel/registry_test.h"
#include "testsupport/temp_folder.h"

namespace {

enum Shape { kDeep, kSideBySide, kValues, kLargeValues, kTooDeep };

std::string numbered(const char* format, std::size_t i) {
  char text[64];
  std::snprintf(text, sizeof text, format, i);
  return text;
}

std::string file(Shape shape, std::size_t bytes) {
  std::string out = "orvane registry 1\n";
  if (shape == kValues) out += "key HKEY_CURRENT_USER\\Values\n";
  if (shape == kTooDeep) {
    out += "key HKEY_LOCAL_MACHINE";
    while (out.size() < bytes) out += "\\a";
    out += "\n";
  }
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    switch (shape) {
      case kDeep: {
        out += numbered("key HKEY_CURRENT_USER\\%zu", i);
        for (int level = 1; level < 512; ++level) out += "\\a";
        out += "\n";
        break;
      }
      case kSideBySide: out += numbered("key HKEY_CURRENT_USER\\Software\\k%zu\n", i); break;
      case kValues: out += numbered("value 4 01000000 v%zu\n", i); break;
      case kLargeValues: {
        const std::size_t room = bytes > out.size() + 64 ? (bytes - out.size() - 64) & ~std::size_t{1} : 2;
        out += numbered("key HKEY_CURRENT_USER\\Large\\%zu\nvalue 3 ", i) +
               std::string(std::min<std::size_t>(2u << 20, room), 'a') + " data\n";
        break;
      }
      default: break;
    }
  }
  return out + "end\n";
}

void readRegistry(benchmark::State& state, Shape shape) {
  orv::testsupport::TempFolder root("registry-bench"), empty("registry-bench-empty");
  const std::string text = file(shape, static_cast<std::size_t>(state.range(0)) * 1000);
  std::ofstream(root.path() + "/.registry", std::ios::binary) << text;
  long long held = 0;
  bool refused = false;
  for (auto _ : state) {
    // What the last read holds goes with a read of an empty registry; the next call reads the file.
    state.PauseTiming();
    orv::base::setDeviceRoot(empty.path());
    orv::kernel::registryKeyExists(u"HKCU");
    orv::base::setDeviceRoot(root.path());
    const std::size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    refused = !orv::kernel::registryError().empty();
    state.PauseTiming();
    held = static_cast<long long>(mallinfo2().uordblks) - static_cast<long long>(before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["file_mb"] = static_cast<double>(text.size()) / 1e6;
  state.counters["held_per_byte"] = static_cast<double>(held) / static_cast<double>(text.size());
  state.counters["refused"] = refused ? 1 : 0;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("kb")->Arg(64)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(readRegistry, deep, kDeep)->Apply(sizes);
BENCHMARK_CAPTURE(readRegistry, side_by_side, kSideBySide)->Apply(sizes);
BENCHMARK_CAPTURE(readRegistry, values, kValues)->Apply(sizes);
BENCHMARK_CAPTURE(readRegistry, large_values, kLargeValues)->Apply(sizes);
BENCHMARK_CAPTURE(readRegistry, too_deep, kTooDeep)->Apply(sizes);

}  // namespace
