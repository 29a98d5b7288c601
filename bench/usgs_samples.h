#pragma once
// What the sensors' identification benchmark needs of a USGS splib07 copy:
// which mineral and which physical sample a file's name says it is, and
// running work over many unknowns on several threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "match/identify.h"

namespace litvis::bench {

inline bool IsInstrument(const std::string& token) {
  for (const char* prefix : {"BECK", "ASD", "NIC4", "AVIRIS", "CRISM", "ASDFR", "ASDHR", "ASDNG"}) {
    if (token.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// splib07a_Staurolite_HS188.3B_ASDFRc_AREF.txt: mineral Staurolite, sample
// "Staurolite HS188" (its grain-size splits .2B, .3B, .4B are one sample).
// Any first word before the first '_' ("splib07a", "S07WV3") is the
// library's and passed over.
inline void NameParts(const std::string& file, std::string& mineral, std::string& sample) {
  std::string stem = file.substr(0, file.rfind('.'));
  if (const std::size_t underscore = stem.find('_');
      underscore != std::string::npos &&
      (stem.rfind("splib07", 0) == 0 || stem.rfind("S07", 0) == 0)) {
    stem = stem.substr(underscore + 1);
  }
  std::vector<std::string> tokens;
  for (std::size_t start = 0;;) {
    const std::size_t end = stem.find('_', start);
    tokens.push_back(stem.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  mineral = MineralOfName(tokens.front());
  std::string id;
  for (std::size_t k = 1; k < tokens.size() && !IsInstrument(tokens[k]); ++k) {
    if (std::any_of(tokens[k].begin(), tokens[k].end(), [](char c) { return c >= '0' && c <= '9'; })) {
      id = tokens[k];
      break;
    }
  }
  if (id.empty()) id = stem;  // no ID: the file alone is its sample
  sample = mineral + " " + id.substr(0, id.find('.'));
}

template <typename Work>
void OnThreads(std::size_t count, int threads, Work work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) work(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

inline double Percent(std::size_t hits, std::size_t total) {
  return total ? 100.0 * static_cast<double>(hits) / static_cast<double>(total) : 0;
}

}  // namespace litvis::bench
