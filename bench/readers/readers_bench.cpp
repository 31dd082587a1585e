// The player's readers of outside data at growing sizes. Each benchmark gives its input's size as N, and
// the complexity fit of each says how its time grows with it: the goal is in proportion (O(N)), never
// with the square of the input (work for each entry that goes over the entries before it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compat/helpviewer/helpviewer.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "miravel/app/device.h"
#include "miravel/app/filefinder.h"
#include "miravel/app/playlist.h"

namespace {

namespace fs = std::filesystem;

// A device root of its own for the run, removed at the end.
const fs::path& benchRoot() {
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("readers-bench-" + std::to_string(getpid()));
    fs::create_directories(r);
    miravel::app::device::setRoot(r.string());
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("readers-bench-" + std::to_string(getpid()))); });
    return r;
  }();
  return root;
}

// A playlist's text of N entries, as the player writes it, read into its entries.
void playlistEntries(benchmark::State& state) {
  CStringArray paths;
  for (int i = 0; i < state.range(0); ++i)
    paths.Add(CString((u"\\Storage Card\\Music\\Artist " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                       u"\\Song " + std::u16string(1, static_cast<char16_t>(u'a' + i / 26 % 26)) + u".mp3")
                          .c_str()));
  const std::string text = AsxText(paths);
  for (auto _ : state) benchmark::DoNotOptimize(AsxEntries(text).GetSize());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(playlistEntries)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();

// The search of the device for songs over N files, a hundred to a folder.
void searchOfTheDevice(benchmark::State& state) {
  const fs::path folder = benchRoot() / ("Search " + std::to_string(state.range(0)));
  for (int i = 0; i < state.range(0); ++i) {
    const fs::path dir = folder / ("Folder " + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("Song " + std::to_string(i % 100) + ".mp3"));
  }
  const CString start(miravel::app::device::fromUtf8("\\Search " + std::to_string(state.range(0))));
  for (auto _ : state) {
    int found = 0;
    WalkTree(start, u"*.mp3", kMostSongsFound, [&](const CString&, const CString&) { ++found; });
    benchmark::DoNotOptimize(found);
  }
  fs::remove_all(folder);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(searchOfTheDevice)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity();

// A sorted combo box (the playlist manager's list of playlists) filled with N names a line at a time.
void sortedList(benchmark::State& state) {
  std::vector<std::u16string> names;
  for (int i = 0; i < state.range(0); ++i) {
    const unsigned k = static_cast<unsigned>(i) * 2654435761u;  // in no order
    names.push_back(u"Play list " + std::u16string(1, static_cast<char16_t>(u'A' + k % 26)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + k / 26 % 26)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + k / 676 % 26)));
  }
  for (auto _ : state) {
    HWND combo = CreateWindowEx(0, WC_COMBOBOX, u"", WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 100, 20, nullptr,
                                nullptr, nullptr, nullptr);
    for (const std::u16string& name : names)
      SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    DestroyWindow(combo);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(sortedList)->RangeMultiplier(4)->Range(1 << 8, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity();

// The help viewer started on a page whose one link runs over N paragraphs: the page read and laid out.
void helpPage(benchmark::State& state) {
  std::string page = "<html><body><h1 id=top>Help</h1><a href=\"#top\">";
  for (int i = 0; i < state.range(0); ++i) page += "<p>x y";
  std::ofstream(benchRoot() / "help.htm") << page << "</a></body></html>";
  orv::helpviewer::installViewer(u"\\");
  for (auto _ : state) {
    PROCESS_INFORMATION info{};
    CreateProcess(u"PegHelp.exe", u"help.htm", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(helpPage)->RangeMultiplier(4)->Range(1 << 8, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  setenv("ORV_HEADLESS", "1", 1);
  benchRoot();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
