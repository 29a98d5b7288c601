#pragma once
// Expected output kept as text files under tests/golden/ (golden files).
//
// A test hands its actual text to MatchesGolden together with the file's
// path below tests/golden/. On a mismatch the failure shows a line diff of
// expected against actual. Running the tests with LITVIS_REBASELINE=1
// rewrites the files from the actual text instead; read their changes in
// review like code.
//
// Header-only, so that any test can use it without a build change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "machine/sjis.h"
#include "machine/text_screen.h"

namespace litvis::test {

namespace golden_detail {

inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A line that would be hard to read in a diff: trailing blanks are marked.
inline std::string Shown(const std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  if (end == line.size()) return line;
  return line.substr(0, end) + "<" + std::to_string(line.size() - end) + " trailing blanks>";
}

}  // namespace golden_detail

// The 25 rows of a text screen in UTF-8, trailing blanks dropped, each
// ending in a line feed.
inline std::string ScreenText(const TextScreen& screen) {
  std::string text;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    std::string line = RowToUtf8(screen.RowBytes(row));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  return text;
}

// A unified-style diff of two texts by lines ("-" expected, "+" actual),
// with two lines of context and the line numbers of each hunk.
inline std::string LineDiff(std::string_view expected, std::string_view actual) {
  using golden_detail::Shown;
  const std::vector<std::string> a = golden_detail::SplitLines(expected);
  const std::vector<std::string> b = golden_detail::SplitLines(actual);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // Longest common subsequence table, from the ends.
  std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  struct Step {
    char kind;          // ' ', '-', '+'
    std::size_t line;   // 0-based, in a for ' ' and '-', in b for '+'
    std::size_t other;  // line in b for ' '
  };
  std::vector<Step> steps;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      steps.push_back({' ', i++, j++});
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      // Expected lines first, as a unified diff shows them.
      steps.push_back({'-', i++, 0});
    } else {
      steps.push_back({'+', j++, 0});
    }
  }
  constexpr std::size_t kContext = 2;
  std::ostringstream out;
  std::size_t k = 0;
  while (k < steps.size()) {
    if (steps[k].kind == ' ') {
      ++k;
      continue;
    }
    // A hunk: from kContext lines before this change to kContext lines after
    // the last change that is no more than 2 * kContext lines further on.
    std::size_t first = k >= kContext ? k - kContext : 0;
    while (first < k && steps[first].kind != ' ') ++first;
    std::size_t last = k;
    for (std::size_t p = k; p < steps.size(); ++p) {
      if (steps[p].kind != ' ') {
        last = p;
      } else if (p - last > 2 * kContext) {
        break;
      }
    }
    const std::size_t end = std::min(steps.size(), last + kContext + 1);
    std::size_t lineA = 0;
    std::size_t lineB = 0;
    for (std::size_t p = 0; p < first; ++p) {
      if (steps[p].kind != '+') ++lineA;
      if (steps[p].kind != '-') ++lineB;
    }
    out << "@@ expected line " << lineA + 1 << ", actual line " << lineB + 1 << " @@\n";
    for (std::size_t p = first; p < end; ++p) {
      const Step& s = steps[p];
      if (s.kind == '+') {
        out << "+" << Shown(b[s.line]) << "\n";
      } else {
        out << s.kind << Shown(a[s.line]) << "\n";
      }
    }
    k = end;
  }
  return out.str();
}

// Compares `actual` with tests/golden/<relativePath>, or rewrites that file
// when LITVIS_REBASELINE=1.
inline ::testing::AssertionResult MatchesGolden(const std::string& relativePath,
                                                std::string_view actual) {
  const std::filesystem::path path = std::filesystem::path(LITVIS_TEST_GOLDEN) / relativePath;
  const char* rebaseline = std::getenv("LITVIS_REBASELINE");
  if (rebaseline != nullptr && std::string_view(rebaseline) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << actual;
    if (!file) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return ::testing::AssertionFailure()
           << "no golden file " << path << " (run with LITVIS_REBASELINE=1 to create it)\n"
           << "actual:\n"
           << actual;
  }
  std::ostringstream expected;
  expected << file.rdbuf();
  if (expected.str() == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "output differs from " << path << " (LITVIS_REBASELINE=1 rewrites it)\n"
         << LineDiff(expected.str(), actual) << "(expected " << expected.str().size()
         << " bytes, actual " << actual.size() << ")";
}

}  // namespace litvis::test
