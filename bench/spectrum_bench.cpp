// What analysing a library's spectra costs: the time of one analysis at a
// library's lengths (a real 2,151-channel field spectrum, the same curve on
// 4,595 channels, and the worst case, an arch whose every point is a hull
// vertex), and the bytes each analysed spectrum holds besides its shared
// wavelength grid, with what 2,457 of them come to.
// Run: scripts/bench.sh (or build with -DLITVIS_BENCH=ON and run litvis_bench).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "spectrum/analysed_spectrum.h"

namespace fs = std::filesystem;
using namespace litvis;

namespace {

const fs::path kUsgs =
    fs::path(LITVIS_BENCH_FIXTURES) / "diskmaker/usgs_splib07/ASCIIdata/ASCIIdata_splib07a";

// The values of a USGS column file (a title line, then one value a line).
std::vector<float> Column(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::vector<float> values;
  for (float v; in >> v;) values.push_back(v);
  return values;
}

struct Points {
  std::vector<float> wavelength, reflectance;
};

// Kaolinite CM9 as the field spectrometer measured it, in percent.
const Points& Kaolinite() {
  static const Points points = [] {
    const std::vector<float> w = Column(kUsgs / "splib07a_Wavelengths_ASD_0.35-2.5_microns_2151_ch.txt");
    const std::vector<float> r =
        Column(kUsgs / "ChapterM_Minerals/splib07a_Kaolinite_CM9_ASDNGb_AREF.txt");
    Points p;
    for (std::size_t i = 0; i < w.size() && i < r.size(); ++i) {
      if (r[i] < -1e30f) continue;  // a deleted channel
      p.wavelength.push_back(w[i]);
      p.reflectance.push_back(r[i] * 100.0f);
    }
    return p;
  }();
  return points;
}

// The same curve on `count` channels over its range, linearly between its
// own points.
Points Stretched(const Points& p, int count) {
  Points out;
  const float low = p.wavelength.front(), high = p.wavelength.back();
  std::size_t j = 0;
  for (int k = 0; k < count; ++k) {
    const float w = low + (high - low) * static_cast<float>(k) / static_cast<float>(count - 1);
    while (j + 2 < p.wavelength.size() && p.wavelength[j + 1] < w) ++j;
    const float t = (w - p.wavelength[j]) / (p.wavelength[j + 1] - p.wavelength[j]);
    out.wavelength.push_back(w);
    out.reflectance.push_back(p.reflectance[j] + t * (p.reflectance[j + 1] - p.reflectance[j]));
  }
  return out;
}

Points Arch(int count) {
  Points out;
  for (int i = 0; i < count; ++i) {
    const float x = 0.35f + 2.15f * static_cast<float>(i) / static_cast<float>(count - 1);
    out.wavelength.push_back(x);
    out.reflectance.push_back(100.0f - 60.0f * (x - 1.4f) * (x - 1.4f));
  }
  return out;
}

void Measure(benchmark::State& state, const Points& p) {
  const ChannelGrid grid = MakeChannelGrid(p.wavelength);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const AnalysedSpectrum a = AnalysedSpectrum::Analyse(grid, p.reflectance);
    bytes = a.OwnBytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["channels"] = static_cast<double>(p.wavelength.size());
  state.counters["bytes_each"] = static_cast<double>(bytes);
  state.counters["MiB_for_2457"] = static_cast<double>(bytes) * 2457 / (1 << 20);
}

void BM_AnalyseFieldSpectrum2151(benchmark::State& state) { Measure(state, Kaolinite()); }
BENCHMARK(BM_AnalyseFieldSpectrum2151)->Unit(benchmark::kMicrosecond);

void BM_AnalyseStretched4595(benchmark::State& state) {
  static const Points p = Stretched(Kaolinite(), 4595);
  Measure(state, p);
}
BENCHMARK(BM_AnalyseStretched4595)->Unit(benchmark::kMicrosecond);

// Every point a vertex: the hull's search does the most work.
void BM_AnalyseArch(benchmark::State& state) {
  const Points p = Arch(static_cast<int>(state.range(0)));
  Measure(state, p);
}
BENCHMARK(BM_AnalyseArch)->Arg(2151)->Arg(4595)->Unit(benchmark::kMicrosecond);

}  // namespace
