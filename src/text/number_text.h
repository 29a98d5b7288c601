#pragma once
// Numbers written so that a reader gets back exactly the program's value:
// every export, report and JSON document writes its reals here.

#include <string>

namespace litvis {

// The shortest text that reads back to exactly this single (or double):
// "0.1", "1e-05", "100". JSON takes these as they are.
std::string ShortestText(float value);
std::string ShortestText(double value);

// As above but never with an exponent ("0.00001"), for CSV cells that
// spreadsheets and the disk maker read as plain decimals.
std::string PlainText(float value);
std::string PlainText(double value);

// The same texts added to the end of `out`: exports write hundreds of
// thousands of numbers, and a string for each would cost more than the
// conversion.
void AppendShortest(std::string& out, float value);
void AppendShortest(std::string& out, double value);
void AppendPlain(std::string& out, float value);

}  // namespace litvis
