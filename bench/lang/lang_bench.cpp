// Loading a generated 10,000-key language file and looking up every key, beside a
// std::map filled from the same lines; and loading files of up to 100,000 keys of one
// component each, beside a std::map filled from the same lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lang/internal.h"
#include "lang/language.h"

namespace {

namespace fs = std::filesystem;

constexpr int KeyCount = 10000;

struct GeneratedFile {
  fs::path directory;
  fs::path path;
  std::vector<std::string> keys;
};

// Keys of two components, as the program's own: 100 groups of 100, written in an order
// that is not sorted so that insertions land all over the lists.
GeneratedFile& File() {
  static GeneratedFile file = [] {
    GeneratedFile made;
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    made.directory = ::mkdtemp(pattern.data());
    made.path = made.directory / "Velmora.XX.lng";
    std::ofstream out(made.path, std::ios::binary);
    out << "# generated\n";
    for (int i = 0; i < KeyCount; ++i) {
      const int scrambled = (i * 7919) % KeyCount;
      const std::string key = "Group" + std::to_string(scrambled % 100) + ".Key" +
                              std::to_string(scrambled / 100);
      out << key << " The text of " << key << " with %a in it\n";
      made.keys.push_back(key);
    }
    return made;
  }();
  return file;
}

// Keys of one component, all in the top-level list, in an order that is not sorted: the
// shape that makes a list walk per insertion quadratic.
GeneratedFile& FlatFile(int count) {
  static std::map<int, GeneratedFile> files;
  auto [at, made] = files.try_emplace(count);
  GeneratedFile& file = at->second;
  if (!made) return file;
  file.directory = File().directory;
  file.path = file.directory / ("Velmora.F" + std::to_string(count) + ".lng");
  std::ofstream out(file.path, std::ios::binary);
  for (int i = 0; i < count; ++i) {
    const long scrambled = (static_cast<long>(i) * 7919) % count;
    const std::string key = "Text" + std::to_string(scrambled);
    out << key << " The text of " << key << "\n";
    file.keys.push_back(key);
  }
  return file;
}

// Loading alone, keys as the argument says.
void LanguageLoad(benchmark::State& state) {
  InitLanguages();
  const std::string name = FlatFile(static_cast<int>(state.range(0))).path.string();
  for (auto _ : state) {
    const lang::TextTable table = lang::LoadLanguageFile(name.c_str());
    benchmark::DoNotOptimize(table.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same lines split at the first space into a map, read the same way.
void MapLoad(benchmark::State& state) {
  const fs::path path = FlatFile(static_cast<int>(state.range(0))).path;
  for (auto _ : state) {
    std::map<std::string, std::string> table;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      const std::size_t space = line.find(' ');
      table[line.substr(0, space)] += space == std::string::npos ? "" : line.substr(space + 1);
    }
    benchmark::DoNotOptimize(table);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void LanguageTable(benchmark::State& state) {
  InitLanguages();
  const GeneratedFile& file = File();
  const std::string name = file.path.string();
  char result[TextCapacity];
  for (auto _ : state) {
    const lang::TextTable table = lang::LoadLanguageFile(name.c_str());
    for (const auto& key : file.keys) {
      GetTextA(table.get(), key.c_str(), "x", result);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * KeyCount);
}

// The look-ups alone, on a table loaded once.
void LanguageLookUps(benchmark::State& state) {
  InitLanguages();
  const GeneratedFile& file = File();
  const lang::TextTable table = lang::LoadLanguageFile(file.path.string().c_str());
  char result[TextCapacity];
  for (auto _ : state) {
    for (const auto& key : file.keys) {
      GetTextA(table.get(), key.c_str(), "x", result);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * KeyCount);
}

// The same lines split at the first space into a map, the same look-ups with the same
// substitution of the first %a.
void MapBaseline(benchmark::State& state) {
  const GeneratedFile& file = File();
  const std::string a = "x";
  for (auto _ : state) {
    std::map<std::string, std::string> table;
    std::ifstream in(file.path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t space = line.find(' ');
      table[line.substr(0, space)] += space == std::string::npos ? "" : line.substr(space + 1);
    }
    for (const auto& key : file.keys) {
      std::string text = table.find(key)->second;
      if (const std::size_t at = text.find("%a"); at != std::string::npos) text.replace(at, 2, a);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * KeyCount);
}

BENCHMARK(LanguageTable)->Unit(benchmark::kMillisecond);
BENCHMARK(LanguageLookUps)->Unit(benchmark::kMillisecond);
BENCHMARK(MapBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(LanguageLoad)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(MapLoad)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(File().directory, ignored);
  return 0;
}
