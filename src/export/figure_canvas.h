#pragma once
// What the figure draws with: page coordinates in points, y downward.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace litvis {

struct Rgb {
  double red = 0, green = 0, blue = 0;  // 0 .. 1 each
};

struct Pen {
  constexpr Pen() = default;
  constexpr Pen(double width, double grey) : width(width), grey(grey) {}
  constexpr Pen(double width, Rgb colour) : width(width), colour(colour) {}

  double width = 0.5;         // points
  double grey = 0;            // 0 black .. 1 white
  std::optional<Rgb> colour;  // in place of the grey
};

enum class Anchor { kStart, kMiddle, kEnd };

// Text across the page, or turned a quarter left to read upward (an axis
// title beside a vertical axis).
enum class Direction { kAcross, kUpward };

struct PagePoint {
  double x = 0;
  double y = 0;
};

class FigureCanvas {
 public:
  virtual ~FigureCanvas() = default;
  virtual void Line(PagePoint from, PagePoint to, const Pen& pen) = 0;
  virtual void Rectangle(PagePoint corner, double width, double height, const Pen& pen) = 0;
  // A rectangle filled with a grey (0 black .. 1 white) and no outline,
  // under what is drawn after it.
  virtual void FilledRectangle(PagePoint corner, double width, double height, double grey) = 0;
  // One unbroken line through the points; a single point shows as a dot.
  virtual void Polyline(const std::vector<PagePoint>& points, const Pen& pen) = 0;
  // UTF-8 text with its baseline through `at`, anchored there.
  virtual void Text(PagePoint at, std::string_view utf8, double size, Anchor anchor,
                    Direction direction) = 0;
  // The finished file.
  virtual std::string Finish() = 0;
};

std::unique_ptr<FigureCanvas> MakeSvgCanvas(double width, double height, std::string title);
// Throws std::runtime_error when cairo cannot be loaded.
std::unique_ptr<FigureCanvas> MakePdfCanvas(double width, double height, std::string title);

}  // namespace litvis
