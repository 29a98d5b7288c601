/*
 * Checks how ReadControlRecord turns the 89 fields of one control-file record into a catalogue
 * slot. Helpers build a record's bytes from a list of fields, read them through a SequentialFile
 * held in memory, and dump the slot back into a list in the same order, so that whole records
 * compare at once. The tests then vary one thing at a time: line ends and separators, text widths,
 * number formats, cut-off data and slot numbers. Because the file keeps its position between
 * reads, several of them also check that reading stopped exactly at the end of the record.
 */
#include "catalog/control_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/run_time_error.h"

namespace litvis {
namespace {

// The entries of kLineSizes below must add up to this number, because Layout uses them to walk the
// whole field list.
constexpr int kFields = 89;
// The usual layout of a record: 89 fields on 19 lines.
constexpr int kLineSizes[] = {5, 5, 3, 5, 3, 5, 5, 6, 6, 3, 6, 6, 7, 6, 6, 4, 5, 1, 2};

// Fields whose kind in the file is numeric, by field number.
bool IsInteger(int field) { return field == 8 || field == 10; }
// Fields 27 to 46 are the 20 chemical values and 49 to 79 the 31 mineral values, so field 27 lands
// in chemicalValues[1] and field 49 in mineralValues[1].
bool IsSingle(int field) {
  return field == 9 || field == 11 || (field >= 27 && field <= 46) || (field >= 49 && field <= 79);
}

// A record whose every field is different from every other: "f1" .. "f89",
// with numbers where the file has numbers.
std::vector<std::string> DistinctFields() {
  std::vector<std::string> fields;
  for (int f = 1; f <= kFields; ++f) {
    if (IsInteger(f)) {
      fields.push_back(std::to_string(f * 100));
    } else if (IsSingle(f)) {
      // A quarter is exact in binary, so a value such as 46.25 can be compared for equality after
      // its conversion to float.
      fields.push_back(std::to_string(f) + ".25");
    } else {
      fields.push_back("f" + std::to_string(f));
    }
  }
  return fields;
}

// Takes exactly kFields entries, since the line sizes and not the vector's length drive the loop.
// The last line gets its line end too.
std::string Layout(const std::vector<std::string>& fields, const std::string& lineEnd = "\r\n") {
  std::string text;
  std::size_t i = 0;
  for (int size : kLineSizes) {
    for (int k = 0; k < size; ++k, ++i) {
      if (k > 0) text += ",";
      text += fields[i];
    }
    text += lineEnd;
  }
  return text;
}

// Unlike Layout it adds nothing after the last field, so the end of the file has to close that
// field.
std::string Joined(const std::vector<std::string>& fields, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += separator;
    text += fields[i];
  }
  return text;
}

// Dump and Expected both print floats through here, so they agree on the text as long as the
// values agree to the six significant digits of %g.
std::string Real(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// A slot's contents in file order, fixed-length fields at their full width.
std::vector<std::string> Dump(const CatalogEntry& e) {
  // The order below is the order of the file, and element f - 1 is field f. It must yield 89
  // strings: 26 up to the chemical parameter, 20 values, 2 mineral texts, 31 values and 10 more.
  // Tests index this list by field number, so a member out of place would shift what they check.
  const SampleRecord& s = e.sample;
  const LabMeasurementRecord& l = e.lab;
  const ChemicalRecord& c = e.chemical;
  const MineralRecord& m = e.mineral;
  const XrayRecord& x = e.xray;
  std::vector<std::string> out = {s.sampleId.Str(),
                                  s.sampleName,
                                  s.color,
                                  s.samplingDate.Str(),
                                  s.nation,
                                  s.prefecture,
                                  s.locality,
                                  std::to_string(s.latitudeDeg),
                                  Real(s.latitudeMin),
                                  std::to_string(s.longitudeDeg),
                                  Real(s.longitudeMin),
                                  s.sampleShape,
                                  s.alteration,
                                  l.measurementId,
                                  l.sampleId.Str(),
                                  l.date.Str(),
                                  l.equipment.Str(),
                                  l.reference,
                                  l.parameter,
                                  l.treatment,
                                  l.lamp,
                                  c.sampleId.Str(),
                                  c.measurementId,
                                  c.date.Str(),
                                  c.equipment.Str(),
                                  c.parameter};
  // The value tables count from 1, so element 0 is left out here and in the mineral loop.
  for (int k = 1; k <= 20; ++k) out.push_back(Real(c.chemicalValues[k]));
  out.push_back(m.sampleId.Str());
  out.push_back(m.chemicalRecord);
  for (int k = 1; k <= 31; ++k) out.push_back(Real(m.mineralValues[k]));
  out.insert(out.end(), {m.condition, m.comment, x.sampleId.Str(), x.measurementId, x.date.Str(),
                         x.equipment.Str(), x.parameter, x.treatment, x.xrayRemark,
                         x.detectedMinerals[1].Str()});
  return out;
}

// What the slot should hold for the given file fields: text padded or cut
// to the fixed widths, numbers converted.
std::vector<std::string> Expected(const std::vector<std::string>& fields) {
  // Built from field numbers alone, independent of the record types, so that a field stored in the
  // wrong member shows up as a difference from Dump.
  std::vector<std::string> out;
  for (int f = 1; f <= kFields; ++f) {
    std::string value = fields[static_cast<std::size_t>(f - 1)];
    int width = 0;
    if (f == 1 || f == 89) width = 20;
    if (f == 4 || f == 16 || f == 24 || f == 84) width = 10;
    if (f == 15 || f == 17 || f == 22 || f == 25 || f == 47 || f == 82 || f == 85) width = 12;
    // Adding a full width of blanks before cutting serves both short and long text: "f15" grows to
    // 15 characters and is cut to 12, which leaves 9 blanks after it.
    if (width > 0)
      value = (value + std::string(static_cast<std::size_t>(width), ' ')).substr(0, width);
    // Goes through float and Real so that the text has the form Dump gives it. Integer fields need
    // no such step, as "800" is already what std::to_string prints.
    if (IsSingle(f)) value = Real(std::stof(value));
    out.push_back(value);
  }
  return out;
}

// Joins one in-memory file to one fresh catalogue. Successive Read calls carry on from where the
// last one stopped, and the catalogue outlives a throwing Read, so tests can look at what was
// stored before the failure.
struct Reader {
  // The name given here is what an error later reports through Where().
  explicit Reader(std::string bytes) : file("b:litvis.cnt", std::move(bytes)) {}
  void Read(std::int16_t slot) { ReadControlRecord(file, *catalog, slot); }
  SequentialFile file;
  std::unique_ptr<Catalog> catalog = std::make_unique<Catalog>();
};

TEST(ReadControlRecord, StoresEachFieldWhereTheRecordLayoutPutsIt) {
  const std::vector<std::string> fields = DistinctFields();
  Reader reader(Layout(fields));
  // A slot in the middle leaves a neighbour, slot 6, that must still equal a default entry
  // afterwards.
  reader.Read(7);
  const CatalogEntry& entry = reader.catalog->entries[7];
  EXPECT_EQ(Dump(entry), Expected(fields));
  // The laboratory group names its measurement first; the chemical and X-ray
  // groups their sample.
  EXPECT_EQ(entry.lab.measurementId, "f14");
  EXPECT_EQ(entry.lab.sampleId.Str(), "f15         ");
  EXPECT_EQ(entry.chemical.sampleId.Str(), "f22         ");
  EXPECT_EQ(entry.chemical.measurementId, "f23");
  EXPECT_EQ(entry.xray.sampleId.Str(), "f82         ");
  EXPECT_EQ(entry.xray.measurementId, "f83");
  EXPECT_EQ(entry.sample.latitudeDeg, 800);
  // Field 46 is the twentieth from 27, hence index 20; field 79 is likewise the thirty-first from
  // 49.
  EXPECT_EQ(entry.chemical.chemicalValues[20], 46.25f);
  EXPECT_EQ(entry.mineral.mineralValues[31], 79.25f);
  // Only the reading is done here: the count is the loader's, and no other
  // slot is touched.
  EXPECT_EQ(entry.xray.detectedCount, 0);
  EXPECT_EQ(Dump(reader.catalog->entries[6]), Dump(CatalogEntry{}));
  EXPECT_TRUE(reader.file.AtEnd());
}

TEST(ReadControlRecord, LineLayoutDoesNotMatter) {
  const std::vector<std::string> fields = DistinctFields();
  // The same fields on one line, one per line with CR LF or CR alone, and with blanks around the
  // commas. The expected slot is the same for all four, so blanks outside a field must not reach
  // the stored text.
  for (const std::string& bytes : {Joined(fields, ","), Joined(fields, "\r\n"),
                                   Joined(fields, "\r"), Joined(fields, " ,  ") + "\r\n"}) {
    Reader reader(bytes);
    reader.Read(1);
    EXPECT_EQ(Dump(reader.catalog->entries[1]), Expected(fields)) << bytes.substr(0, 40);
    EXPECT_TRUE(reader.file.AtEnd());
  }
}

TEST(ReadControlRecord, ReadsOneRecordAndStopsAtTheNext) {
  std::vector<std::string> first = DistinctFields();
  std::vector<std::string> second = DistinctFields();
  second[0] = "second";
  Reader reader(Layout(first) + Layout(second));
  reader.Read(1);
  // Depends on the read before it having consumed the first record with its line end; a leftover
  // would shift the fields of this one.
  reader.Read(2);
  EXPECT_EQ(reader.catalog->entries[1].sample.sampleId.Str(), "f1                  ");
  EXPECT_EQ(reader.catalog->entries[2].sample.sampleId.Str(), "second              ");
  EXPECT_TRUE(reader.file.AtEnd());
}

// Field is the number from 1, text is the raw spelling in the file, quotes included, and stored is
// the value at its full fixed width.
struct WidthCase {
  int field;
  std::string text;
  std::string stored;
};

// Quotes keep leading blanks, so "  AB" holds its two blanks and is padded with 16 more. A blank
// inside unquoted text does not end the field: the date with a time is read whole and then cut to
// 10 characters. Widths count bytes, so the six bytes of double-byte text get 14 blanks.
TEST(ReadControlRecord, FixedWidthFieldsAreCutOrPadded) {
  const WidthCase cases[] = {
      {1, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
      {1, "AB", "AB                  "},
      {1, "\"  AB\"", "  AB                "},
      {4, "1999/04/01 12:00", "1999/04/01"},
      {15, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKL"},
      {22, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKL"},
      {47, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKL"},
      {82, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKL"},
      {89, "Montmorillonite-chlorite", "Montmorillonite-chlo"},
      // Double-byte text is carried byte for byte.
      {89, "\x8a\x8b\x97\xce\x90\xce", "\x8a\x8b\x97\xce\x90\xce              "},
  };
  for (const WidthCase& c : cases) {
    std::vector<std::string> fields = DistinctFields();
    fields[static_cast<std::size_t>(c.field - 1)] = c.text;
    Reader reader(Layout(fields));
    reader.Read(1);
    EXPECT_EQ(Dump(reader.catalog->entries[1])[static_cast<std::size_t>(c.field - 1)], c.stored)
        << "field " << c.field;
  }
}

TEST(ReadControlRecord, EmptyFieldsGiveEmptyTextAndZero) {
  // A line of five empty fields is just four commas, and the line that holds a single field is
  // blank. That blank line must still count as one field, or the record would run out early.
  Reader reader(Layout(std::vector<std::string>(kFields)));
  reader.Read(1);
  const CatalogEntry& entry = reader.catalog->entries[1];
  EXPECT_EQ(entry.sample.sampleId.Str(), std::string(20, ' '));
  EXPECT_EQ(entry.sample.sampleName, "");
  EXPECT_EQ(entry.sample.latitudeDeg, 0);
  EXPECT_EQ(entry.sample.latitudeMin, 0.0f);
  EXPECT_EQ(entry.chemical.chemicalValues[5], 0.0f);
  EXPECT_EQ(entry.xray.detectedMinerals[1].Str(), std::string(20, ' '));
  EXPECT_TRUE(reader.file.AtEnd());
}

// Index n of the vector is field n + 1. Halves go to the even neighbour in integer fields, 2.5 to
// 2 and 3.5 to 4. A number ends at the first character that cannot belong to it, so "12.5abc"
// gives 12.5 and "abc" gives 0, and D marks an exponent as E does, so -1.5D-1 is -0.15.
TEST(ReadControlRecord, NumericFieldValues) {
  std::vector<std::string> fields = DistinctFields();
  fields[7] = "2.5";      // latitude degrees
  fields[9] = "3.5";      // longitude degrees
  fields[8] = "12.5abc";  // latitude minutes
  fields[10] = "abc";     // longitude minutes
  fields[26] = "1E3";     // SiO2
  fields[27] = "-1.5D-1";
  Reader reader(Layout(fields));
  reader.Read(1);
  const CatalogEntry& entry = reader.catalog->entries[1];
  EXPECT_EQ(entry.sample.latitudeDeg, 2);
  EXPECT_EQ(entry.sample.longitudeDeg, 4);
  EXPECT_EQ(entry.sample.latitudeMin, 12.5f);
  EXPECT_EQ(entry.sample.longitudeMin, 0.0f);
  EXPECT_EQ(entry.chemical.chemicalValues[1], 1000.0f);
  EXPECT_EQ(entry.chemical.chemicalValues[2], -0.15f);
  // The fields after them are still in step.
  EXPECT_EQ(entry.sample.sampleShape, "f12");
}

TEST(ReadControlRecord, LfOnlyLineEndsLoadWrongValues) {
  Reader reader(Layout(DistinctFields(), "\n"));
  // Text fields run on over the line end, so the record never gets its 89
  // fields out of one record's worth of data.
  try {
    reader.Read(1);
    ADD_FAILURE() << "an LF-only record read as if it were whole";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kInputPastEnd);
  }
  const SampleRecord& sample = reader.catalog->entries[1].sample;
  // The first line ends after field 5 and LF does not close a text field, so "f5" and "f6" join
  // with the LF dropped. Everything after moves up by one: field 6 receives "f7" and field 7
  // receives the text "800".
  EXPECT_EQ(sample.nation, "f5f6");
  EXPECT_EQ(sample.prefecture, "f7");
  EXPECT_EQ(sample.locality, "800");
}

// Integer fields take -32768 to 32767, so 40000 and -32769 overflow, as does 1E39 in a single,
// whose limit is about 3.4E38. A fraction followed by % or & is a type mismatch.
TEST(ReadControlRecord, FieldsBeforeAFailureAreAlreadyStored) {
  struct FailCase {
    int field;
    const char* text;
    ErrorKind error;
  };
  const FailCase cases[] = {
      {8, "40000", ErrorKind::kOverflow},     {10, "-32769", ErrorKind::kOverflow},
      {9, "1E39", ErrorKind::kOverflow},      {9, "37.5%", ErrorKind::kTypeMismatch},
      {10, "1.5&", ErrorKind::kTypeMismatch},
  };
  for (const FailCase& c : cases) {
    std::vector<std::string> fields = DistinctFields();
    fields[static_cast<std::size_t>(c.field - 1)] = c.text;
    Reader reader(Layout(fields));
    try {
      reader.Read(1);
      ADD_FAILURE() << c.text << " read without error";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Kind(), c.error) << c.text;
      EXPECT_EQ(error.Where(), "b:litvis.cnt");
    }
    // The failing fields are 8, 9 and 10. Field 7 lies before them and must be filled; field 12
    // lies after them and must still be empty.
    const SampleRecord& sample = reader.catalog->entries[1].sample;
    EXPECT_EQ(sample.locality, "f7") << c.text;
    EXPECT_EQ(sample.sampleShape, "") << c.text;
  }
}

TEST(ReadControlRecord, ShortRecordIsInputPastEnd) {
  const std::string whole = Layout(DistinctFields());
  // Ten bytes end inside the fourth field. Leaving off the last six removes ",f89" and its line
  // end, so 88 whole fields remain and just the last is missing.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, whole.size() / 2, whole.size() - 6}) {
    Reader reader(whole.substr(0, cut));
    try {
      reader.Read(1);
      ADD_FAILURE() << "cut at " << cut;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Kind(), ErrorKind::kInputPastEnd) << "cut at " << cut;
    }
  }
}

// The record itself is complete, so the slot number alone can cause the error. Slot 0 is refused
// as well, because slots count from 1, and 121 is one past the last.
TEST(ReadControlRecord, SlotOutsideTheTablesIsRefused) {
  for (std::int16_t slot : {std::int16_t{0}, std::int16_t{121}, std::int16_t{-1}}) {
    Reader reader(Layout(DistinctFields()));
    try {
      reader.Read(slot);
      ADD_FAILURE() << "slot " << slot;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Kind(), ErrorKind::kIllegalFunctionCall);
    }
  }
}

}  // namespace
}  // namespace litvis
