/*
 * Builds an SVG page as text, one element per drawing call. Shapes go into one string and
 * lettering into another, each starting with a group the constructor leaves open. Finishing closes
 * both and puts the lettering last, so text is painted over the shapes whatever the order of the
 * calls.
 */
#include <cstdio>

#include "export/figure.h"
#include "export/figure_canvas.h"

namespace litvis {

namespace {

// The two decimals put in a point where the trimming stops, so 100.00 becomes 100 and not 1.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  // "12.50" reads as well as "12.5", and files stay small.
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  // A tiny negative such as -0.001 prints as -0.00 and is trimmed to -0.
  return out == "-0" ? "0" : out;
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // XML 1.0 has no place for control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
          // U+FFFD in UTF-8. Line breaks end up here too, as tab is the one control character let
          // through.
          out += "\xEF\xBF\xBD";
        } else {
          // Bytes from 0x80 up arrive here because of the unsigned cast, which keeps UTF-8
          // sequences whole.
          out += c;
        }
    }
  }
  return out;
}

// Gives the attributes with a leading space, to follow others in a tag. A colour takes precedence
// over the grey. Levels must lie in 0 to 1 to fit two hex digits: 0.5 gives 128, written 80.
std::string Stroke(const Pen& pen) {
  const auto level = [](double value) { return static_cast<int>(value * 255 + 0.5); };
  char colour[8];
  if (pen.colour) {
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", level(pen.colour->red),
                  level(pen.colour->green), level(pen.colour->blue));
  } else {
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", level(pen.grey), level(pen.grey),
                  level(pen.grey));
  }
  return std::string(" stroke=\"") + colour + "\" stroke-width=\"" + Number(pen.width) + "\"";
}

class SvgCanvas : public FigureCanvas {
 public:
  SvgCanvas(double width, double height, const std::string& title) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"297mm\" "
        "height=\"210mm\" viewBox=\"0 0 " +
        Number(width) + " " + Number(height) + "\">\n";
    out_ += "<title>" + Escaped(title) + "</title>\n";
    out_ += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out_ += std::string("<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n");
    // Without xml:space, runs of blanks in a text would collapse into one.
    texts_ = std::string("<g font-family=\"") + kFigureFontFamily +
             ", 'IPAexGothic', 'Noto Sans CJK JP', sans-serif\" fill=\"#000000\" "
             "xml:space=\"preserve\">\n";
  }

  void Line(PagePoint a, PagePoint b, const Pen& pen) override {
    out_ += "<line x1=\"" + Number(a.x) + "\" y1=\"" + Number(a.y) + "\" x2=\"" + Number(b.x) +
            "\" y2=\"" + Number(b.y) + "\"" + Stroke(pen) + "/>\n";
  }

  void Rectangle(PagePoint c, double w, double h, const Pen& pen) override {
    out_ += "<rect x=\"" + Number(c.x) + "\" y=\"" + Number(c.y) + "\" width=\"" + Number(w) +
            "\" height=\"" + Number(h) + "\"" + Stroke(pen) + "/>\n";
  }

  void FilledRectangle(PagePoint c, double w, double h, double grey) override {
    const int level = static_cast<int>(grey * 255 + 0.5);
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", level, level, level);
    // The enclosing group sets fill to none and shapes inherit that, so the fill must be named
    // here.
    out_ += "<rect x=\"" + Number(c.x) + "\" y=\"" + Number(c.y) + "\" width=\"" + Number(w) +
            "\" height=\"" + Number(h) + "\" fill=\"" + fill + "\" stroke=\"none\"/>\n";
  }

  void Polyline(const std::vector<PagePoint>& points, const Pen& pen) override {
    if (points.empty()) return;
    out_ += "<polyline" + Stroke(pen) + " points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
      out_ += (i ? " " : "") + Number(points[i].x) + "," + Number(points[i].y);
    }
    // A lone point is repeated: the zero-length line then shows as a dot through the group's round
    // caps.
    if (points.size() == 1) out_ += " " + Number(points[0].x) + "," + Number(points[0].y);
    out_ += "\"/>\n";
  }

  void Text(PagePoint at, std::string_view utf8, double size, Anchor anchor,
            Direction direction) override {
    // Indexed by the value of Anchor, so the order here must match the enum's.
    static constexpr const char* kAnchors[] = {"start", "middle", "end"};
    texts_ += "<text x=\"" + Number(at.x) + "\" y=\"" + Number(at.y) + "\" font-size=\"" +
              Number(size) + "\"";
    if (anchor != Anchor::kStart) {
      texts_ += std::string(" text-anchor=\"") + kAnchors[static_cast<int>(anchor)] + "\"";
    }
    if (direction == Direction::kUpward) {
      // Turns the text about its own anchor point; with y running down, -90 makes it read upward.
      texts_ += " transform=\"rotate(-90 " + Number(at.x) + " " + Number(at.y) + ")\"";
    }
    texts_ += ">" + Escaped(utf8) + "</text>\n";
  }

  // Leaves both strings as they are, so a second call returns the same document.
  std::string Finish() override { return out_ + "</g>\n" + texts_ + "</g>\n</svg>\n"; }

 private:
  std::string out_;
  std::string texts_;
};

}  // namespace

std::unique_ptr<FigureCanvas> MakeSvgCanvas(double width, double height, std::string title) {
  return std::make_unique<SvgCanvas>(width, height, title);
}

}  // namespace litvis
