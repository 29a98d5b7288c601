#include "app/select_sample.h"

#include <cmath>
#include <string>
#include <string_view>

#include "machine/print_format.h"
#include "machine/run_time_error.h"

namespace litvis {

namespace {

constexpr std::int16_t kItemsPerRow = 4;
constexpr std::int16_t kItemsPerPage = 88;  // 22 rows, the prompt on row 23

constexpr std::string_view kPagePrompt =
    " *** Select number to display or enter key to next page or -1 to quit *** ";
constexpr std::string_view kFinalPrompt = " *** Select number to display or -1 to quit *** ";

// k is a multiple of `divisor` when k - divisor * floor(k / divisor) is 0,
// with the division in single precision. For k up to 120 this is exact, but
// the test is kept in this form so it decides exactly as the list always has.
bool IsMultipleOf(std::int16_t k, std::int16_t divisor) {
  const float quotient = std::floor(static_cast<float>(k) / static_cast<float>(divisor));
  return static_cast<float>(k) - static_cast<float>(divisor) * quotient == 0.0f;
}

bool IsChoice(std::int16_t selection, std::int16_t count) {
  return (selection > 0 && selection <= count) || selection == -1;
}

}  // namespace

void SelectSample(Console& console, const Catalog& catalog, std::int16_t count,
                  std::int16_t& selection) {
  // The list reads catalogue slots 1..count; a count beyond the table would
  // read past it.
  if (count > kCatalogCapacity) {
    throw RunTimeError(ErrorKind::kIllegalFunctionCall, "sample list of " + std::to_string(count));
  }
  selection = 0;
  for (;;) {
    console.ClearScreen();
    for (std::int16_t k = 1; k <= count; ++k) {
      // The template cuts the 20-character ID to 14 and adds one blank.
      PrintUsing(console, "### &            & ", {k, catalog.entries[k].sample.sampleId.View()},
                 PrintEnding::kContinue);
      if (IsMultipleOf(k, kItemsPerRow)) console.NewLine();
      if (IsMultipleOf(k, kItemsPerPage)) {
        selection = console.InputNumber(kPagePrompt);
        if (IsChoice(selection, count)) return;
        // Enter alone (0) or any number that is not a choice shows the next page.
        console.ClearScreen();
      }
    }
    // Written even after a full row, which leaves one empty row.
    console.NewLine();
    selection = console.InputNumber(kFinalPrompt);
    if (IsChoice(selection, count)) return;
  }
}

}  // namespace litvis
