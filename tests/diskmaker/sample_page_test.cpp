// The USGS sample pages as the library writes them by hand: fields found
// whatever the tags and line ends around them, blocks read to their END_
// line, the template's notes and placeholders dropped, entities and
// Windows-1252 bytes made UTF-8, and the chemical analysis under the
// record's keys.

#include "diskmaker/sources/sample_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskmaker/sources/text_lines.h"
#include "support/case_name.h"

namespace litvis {
namespace {

// Parses the page afresh and gives the value of the first field with this key, so a later field
// with the same key goes unnoticed. "(absent)" keeps a missing field apart from one that is there
// with an empty value.
std::string ValueOf(const std::string& html, const std::string& key) {
  for (const PageField& field : ParseSamplePage(html))
    if (field.key == key) return field.value;
  return "(absent)";
}

struct PageCase {
  const char* name;
  // The whole page, not only its body: most cases wrap theirs with Page(), but the unclosed-tag
  // case goes without the frame so that "<sub" is the very last text.
  std::string html;
  const char* key;
  std::string expected;
};

class SamplePageField : public ::testing::TestWithParam<PageCase> {};

TEST_P(SamplePageField, ReadsAsThePageMeansIt) {
  EXPECT_EQ(ValueOf(GetParam().html, GetParam().key), GetParam().expected);
}

// The page's own frame: CR line ends, <p> between paragraphs.
std::string Page(const std::string& body) {
  // The body sits between two other fields. SPECTRAL_PURITY after it gives a field without an END_
  // line a next key to stop at.
  return "<HTML><BODY><H3>\rTITLE: Kaolinite CM9 DESCRIPT\r</H3>\r<p>\r" + body +
         "\r<p>\rSPECTRAL_PURITY: 1b2b\r</BODY></HTML>";
}

// Some literals are split in two, as in "\xB0" "C", because a hex escape takes every hex digit
// that follows it: "\xB0C" would be one escape, not a degree sign and a C. The same holds for
// "\x96" "1022". Keep the splits when editing these cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, SamplePageField,
    ::testing::Values(
        PageCase{"SubscriptTagsJoinTheirText", Page("FORMULA: Al<sub>2</sub>Si<sub>2</sub>O5"),
                 "FORMULA", "Al2Si2O5"},
        PageCase{"TemplateNoteIsDropped",
                 Page("COMPOSITIONAL_ANALYSIS_TYPE: XRF       # XRF, EPMA, ICP(Trace), WChem"),
                 "COMPOSITIONAL_ANALYSIS_TYPE", "XRF"},
        PageCase{"AHashInANameStays", Page("SAMPLE_ID: Glen_Cove_#6"), "SAMPLE_ID",
                 "Glen_Cove_#6"},
        PageCase{"ALessThanSignBeforeADigitIsText",
                 Page("SAMPLE_ID: PYS1A >250um, PYS1A <850um, PYS1A <5um (GDS29)"), "SAMPLE_ID",
                 "PYS1A >250um, PYS1A <850um, PYS1A <5um (GDS29)"},
        PageCase{"ABlockRunsToItsEndLineKeyLikeLinesIncluded",
                 Page("SAMPLE_DESCRIPTION:\r<p>\rFirst line.\r<br>\rCAS #: 74-86-2\r<p>\rNOTE: "
                      "kept\r<p>\rIMAGE_OF_SAMPLE:\r<BR><a href=\"x.jpg\"><img src=\"y\"></a>\r"
                      "<p>\rEND_SAMPLE_DESCRIPTION.\r<p>\rXRD_ANALYSIS: none"),
                 "SAMPLE_DESCRIPTION", "First line. CAS #: 74-86-2 NOTE: kept"},
        PageCase{"AnEndLineWithAColonClosesTheBlockToo",
                 Page("XRD_ANALYSIS:\r<p>\rWell ordered.\r<p>\rEND_XRD_ANALYSIS:\r<p>\rDONE: x"),
                 "XRD_ANALYSIS", "Well ordered."},
        PageCase{"AKeyWithoutEndTakesTheLinesUpToTheNextKey",
                 Page("COLLECTION_LOCALITY: Crystal Creek,\r  Lamar Valley\r<p>\rORIGINAL_DONOR:"),
                 "COLLECTION_LOCALITY", "Crystal Creek, Lamar Valley"},
        PageCase{"NumericEntitiesWithAndWithoutTheirSemicolon",
                 Page("SAMPLE_DESCRIPTION: 2&#181;m cut, 74-250&#181m; sieve, 25&#176;C, "
                      "&alpha;&amp;&beta;&nbsp;x\r<p>\rEND_SAMPLE_DESCRIPTION."),
                 "SAMPLE_DESCRIPTION",
                 "2\xC2\xB5m cut, 74-250\xC2\xB5m sieve, 25\xC2\xB0" "C, \xCE\xB1&\xCE\xB2 x"},
        PageCase{"Windows1252BytesBecomeUtf8",
                 Page("SAMPLE_DESCRIPTION: 265\xB5m, don\x92t, 2011\x96" "1022\r<p>\r"
                      "END_SAMPLE_DESCRIPTION."),
                 "SAMPLE_DESCRIPTION",
                 "265\xC2\xB5m, don\xE2\x80\x99t, 2011\xE2\x80\x93" "1022"},
        PageCase{"Utf8StaysAsItIs", Page("COLLECTION_LOCALITY: Jos\xC3\xA9 \xE2\x80\x94 Mexico"),
                 "COLLECTION_LOCALITY", "Jos\xC3\xA9 \xE2\x80\x94 Mexico"},
        PageCase{"AnUnclosedTagAtTheEndIsText", "<p>FORMULA: FeAsS <sub", "FORMULA",
                 "FeAsS <sub"},
        PageCase{"CommentTagsAreNoText",
                 Page("IMAGE_OF_SAMPLE: Not Available <! remove this>\r<!a href=\"x\">\r"
                      "<!img src=\"y\"\r ALT=\"Photo\"></a>"),
                 "IMAGE_OF_SAMPLE", "Not Available"}),
    test::CaseName());

TEST(SamplePage, TheRecordTakesWhatThePageGivesUnderItsKeys) {
  // The table stands on one line with no line ends between its rows, so rows and cells can be told
  // by their tags alone. The SiO2 row has a fifth cell, the others stop at the unit.
  const std::string html = Page(
      "DOCUMENTATION_FORMAT: Man_Made \r<p>\rSAMPLE_ID: CM9 (also known as API9)\r<p>\r"
      "MINERAL_TYPE: Phyllosilicate\r<p>\rMINERAL: Kaolinite (Kaolinite-Serpentine group)\r<p>\r"
      "FORMULA: Al2Si2O5(OH)4\r<P>\rCOLLECTION_LATITUDE:   Not Available  # degrees\r<P>\r"
      "COLLECTION_LONGITUDE: 89deg 05' 50.7\" W\r<P>\rDATUM: WGS-84\r<p>\rORIGINAL_DONOR: \r"
      "<p>\rCOMPOSITIONAL_ANALYSIS_TYPE: XRF # XRF, EPMA\r<TABLE><TR><TH>COMPOSITION<br>KEYWORD"
      "</th></TR><TR><TD>COMPOSITION:</TD><TD>SiO2</TD><TD> 47.1 </TD><TD>wt%</TD>"
      "<TD>SiO<sub>2</sub></TD></TR><TR><TD>COMPOSITION:</TD><TD>FeO</TD><TD>less than 0.01"
      "</TD><TD>wt%</TD></TR><TR><TD>COMPOSITION:</TD><TD>H2O+</TD><TD>13.8</TD><TD>wt%</TD>"
      "</TR><TR><TD>COMPOSITION:</TD><TD>MnO</TD><TD>0.02</TD><TD>wt%</TD></TR></TABLE>");
  // Starts empty, so whatever it holds afterwards came from the page.
  LibraryRecord record;
  AddPageToRecord(ParseSamplePage(html), record);
  // The order of the entries counts as well as their content. MINERAL gives three of them: the
  // name before the bracket twice, and the group inside it. Four rows carry wt%, but
  // chemical_parameter appears once, after the first amount kept. The coordinates come last and
  // hold only the longitude with its datum, as the latitude is a placeholder.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"type", "man made"},
      {"sample_ids", "CM9 (also known as API9)"},
      {"class", "Phyllosilicate"},
      {"mineral", "Kaolinite"},
      {"detected_minerals", "Kaolinite"},
      {"group", "Kaolinite-Serpentine group"},
      {"formula", "Al2Si2O5(OH)4"},
      {"chemical_equipment", "XRF"},
      {"sio2", "47.1"},
      {"chemical_parameter", "wt%"},
      {"h2o_plus", "13.8"},
      {"coordinates", "89deg 05' 50.7\" W (WGS-84)"},
  };
  EXPECT_EQ(record, expected)
      << "placeholders, an empty donor, a 'less than' amount and an oxide the record has no "
         "field for are left out";
}

TEST(SamplePage, AnyBytesGiveSomeFieldsAndNoFault) {
  std::string bytes;
  // 7919 is odd, so the low byte runs through all 256 values before it repeats; 4096 bytes are 16
  // such rounds, control bytes, '<' and '&' among them.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) % 256);
  // Besides the mixed bytes: a tag and an entity cut off at the end of input, an entity number too
  // large for 32 bits, a key that returns after its block has closed, and two sequences shaped
  // like UTF-8 that are not, one for U+110000, just past the last code point, and one for a
  // surrogate.
  for (const std::string& html :
       {bytes, std::string("<"), std::string("&#"), std::string("&#99999999999;"),
        std::string("A:\nEND_A\nA:"), std::string("\xF4\x90\x80\x80\xED\xA0\x80")}) {
    LibraryRecord record;
    AddPageToRecord(ParseSamplePage(html), record);
    // An empty record passes too: the test asks for no particular field, only that those present
    // are sound.
    for (const auto& [key, value] : record) {
      EXPECT_FALSE(value.empty()) << key;
      // Cleaning text a second time must change nothing. A value that still held a stray byte, a
      // control or a double blank would come back different.
      EXPECT_EQ(sources::SourceText(value), value) << "already clean UTF-8: " << key;
    }
  }
}

TEST(SourceText, KeepsUtf8ReadsOtherBytesAsWindows1252AndFoldsBlanks) {
  // Tabs and line ends count as blanks, a run of them becomes one, and those at either end go.
  EXPECT_EQ(sources::SourceText("  a\t\tb\r\n c  "), "a b c");
  // C3 A9 is a whole UTF-8 character and stays; the lone E9 at the end begins nothing valid, so it
  // is read as Windows-1252 and becomes C3 A9 as well.
  EXPECT_EQ(sources::SourceText("\xC3\xA9t\xE9"), "\xC3\xA9t\xC3\xA9") << "each byte on its own";
  // C2 85 is valid UTF-8 but encodes a control, so it turns into a blank like the escape byte.
  // Only the escape byte itself goes: the "[1m" after it stays as text. The DEL at the end becomes
  // a blank and is trimmed.
  EXPECT_EQ(sources::SourceText("a\xC2\x85" "b\x1B[1mc\x7F"), "a b [1mc") << "controls are blanks";
  EXPECT_EQ(sources::SourceText("\x81\x80"), "\xEF\xBF\xBD\xE2\x82\xAC")
      << "a byte Windows-1252 leaves undefined is U+FFFD";
  // Each of the three bytes is read on its own: ED gives U+00ED, A0 a no-break space, which is
  // kept as it is, and 80 the euro sign.
  EXPECT_EQ(sources::SourceText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC")
      << "a surrogate is no UTF-8";
}

}  // namespace
}  // namespace litvis
