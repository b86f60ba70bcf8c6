/*
 * Tests an XML reader that builds a tree of elements and hands each recognised or unrecognised
 * element to a closing hook. A small subclass of the reader feeds it strings and lets a test
 * inspect the current element as it closes, when its children and values are already in place.
 * Return values from that hook decide whether an element stays in the tree, so lookups of children
 * rely on the children's hook having returned false. Other tests call the free functions for
 * names, cell references, numbers and text directly. Errors are compared by their full or partial
 * message text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <string>

#include "workbook/types.h"
#include "workbook/unicode.h"
#include "xlsx/xml_tree.h"

namespace {

class TTestTree : public TXLSReadExcelXMLStream {
 public:
  std::function<bool(TExXMLTag*)> on_close;
  std::string opened;
  void Parse(const std::string& xml, const std::string& doc = "test.xml") {
    // The span points into xml without copying it, so the string has to outlive ProcessDoc. A
    // temporary passed by a test does, since it lives until the full call expression ends.
    TSpanSource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    ProcessDoc(src, doc);
  }

 protected:
  void TagOpened(int id) override { opened += std::to_string(id) + " "; }
  // With no handler set the answer is false, which leaves closed elements attached to their
  // parents.
  bool TagClosed(int id) override { return on_close ? on_close(CurrTag()) : false; }
};

// Turns a thrown EXLSError into its text and a normal return into "(no error)", so both outcomes
// compare as strings. Exceptions of other types pass through and fail the test.
std::string Msg(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(XmlTree, VocabularyIds) {
  EXPECT_EQ(TagIdOf("Default"), 0);
  EXPECT_EQ(TagIdOf("c"), xt_c);
  EXPECT_EQ(TagIdOf("sheetData"), 133);
  EXPECT_EQ(TagIdOf("xf"), 175);
  // The lookup takes the name literally: a prefix or different capitals make it unknown. Prefixes
  // are resolved while parsing, not here.
  EXPECT_EQ(TagIdOf("x:sheetData"), kUnknownTagId);
  EXPECT_EQ(TagIdOf("SheetData"), kUnknownTagId);
  EXPECT_EQ(ValIdOf("ContentType"), 0);
  EXPECT_EQ(ValIdOf("zoomScaleSheetLayoutView"), 246);
  EXPECT_EQ(ValIdOf("r:id"), xa_r_id);
  EXPECT_EQ(ValIdOf("Id"), xa_Id);
  EXPECT_NE(ValIdOf("Id"), ValIdOf("id"));
  EXPECT_EQ(ValIdOf("nope"), -1);
  // The round trip also proves the names distinct: if two ids shared one name, the lookup would
  // return the same id for both and one comparison would fail.
  for (int i = 0; i < kTagCount; ++i) EXPECT_EQ(TagIdOf(TagNameOf(i)), i);
  for (int i = 0; i < kValCount; ++i) EXPECT_EQ(ValIdOf(ValNameOf(i)), i);
}

TEST(XmlTree, UnrecognisedElementsStillHoldChildrenAndValues) {
  TTestTree t;
  std::string seen;
  t.on_close = [&](TExXMLTag* tag) {
    // The two children close first and fail this name test, so the body runs once, for the parent.
    if (tag->Name() == "x:sheetData") {
      seen += std::to_string(tag->Id()) + ":" + std::to_string(tag->Tags().size());
      seen += ":" + std::string(tag->Tags()[0]->ValDefString(xa_type, "-"));
      seen += ":" + std::string(tag->Tags()[1]->ValDefString(xa_type, "-"));
    }
    return false;
  };
  t.Parse("<x:sheetData type=\"a\"><x14:cfRule type=\"b\"/><x14:cfvo type=\"c\"/></x:sheetData>");
  // 999 is the id given to an unrecognised element, 2 its child count, and b and c the children's
  // type values in document order.
  EXPECT_EQ(seen, "999:2:b:c");
  // TagOpened is not called for unrecognised elements, although TagClosed is.
  EXPECT_EQ(t.opened, "");
}

// Each element as "name=id" with its "r:id" value, in document order.
TEST(XmlTree, NamesAreRecognisedByNamespace) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string rel_strict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  struct Case {
    std::string xml, want;
  } cases[] = {
      // Any prefix bound to either main namespace; unprefixed names as written.
      {"<x:worksheet xmlns:x=\"" + main + "\"><x:sheetData><x:c r=\"A1\"/></x:sheetData></x:worksheet>",
       "x:worksheet=worksheet x:sheetData=sheetData x:c=c"},
      {"<s:sst xmlns:s=\"" + strict + "\"><s:si/><sstItem/></s:sst>", "s:sst=sst s:si=si sstItem=si"},
      {"<worksheet xmlns=\"" + main + "\"><c/></worksheet>", "worksheet=worksheet c=c"},
      // Other namespaces, unbound prefixes and a prefix rebound inside stay
      // unrecognised; a binding ends with its element.
      {"<x:c xmlns:x=\"urn:other\"/><y:c/><x14:cfRule/>", "x:c=? y:c=? x14:cfRule=?"},
      {"<x:row xmlns:x=\"" + main + "\"><x:c xmlns:x=\"urn:other\"><x:v/></x:c><x:c/></x:row><x:c/>",
       "x:row=row x:c=? x:v=? x:c=c x:c=?"},
      // Package parts.
      {"<ct:Types xmlns:ct=\"http://schemas.openxmlformats.org/package/2006/content-types\"><ct:Default/>"
       "</ct:Types><pr:Relationships xmlns:pr=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<pr:Relationship/></pr:Relationships>",
       "ct:Types=Types ct:Default=Default pr:Relationships=Relationships pr:Relationship=Relationship"},
      // The relationships namespace under any prefix, declared before or
      // after its use; "r:id" as written stays recognised as before.
      {"<sheet xmlns:rel=\"" + rel + "\" rel:id=\"rId1\"/><sheet ns:id=\"rId2\" xmlns:ns=\"" + rel_strict +
           "\"/><sheet xmlns:r=\"x\" r:id=\"rId3\"/><sheet q:id=\"rId4\" xmlns:q=\"urn:other\"/>"
           "<sheet rel:id=\"rId5\"/>",
       "sheet=sheet:rId1 sheet=sheet:rId2 sheet=sheet:rId3 sheet=sheet sheet=sheet"},
  };
  // Records the start tags in document order.
  struct TOrder : TTestTree {
    std::string out;
    void BeginTag(std::string_view n, std::string_view text, bool single) override {
      // The base call has to come first, because it makes the new element the one CurrTag returns.
      TTestTree::BeginTag(n, text, single);
      TExXMLTag* tag = CurrTag();
      // The name is looked up from the id, so an alias shows its table name: sstItem is reported
      // as si.
      std::string id = tag->Id() == kUnknownTagId ? "?" : std::string(TagNameOf(tag->Id()));
      out += (out.empty() ? "" : " ") + std::string(tag->Name()) + "=" + id;
      if (tag->HasValue(xa_r_id)) out += ":" + std::string(tag->ValDefString(xa_r_id, ""));
    }
  };
  for (const auto& c : cases) {
    TOrder o;
    // The wrapper gives cases with several top-level elements a single root.
    o.Parse("<root>" + c.xml + "</root>");
    // Cuts off the wrapper's own entry, which ends at the first space.
    EXPECT_EQ(o.out.substr(o.out.find(' ') + 1), c.want) << c.xml;
  }
}

TEST(XmlTree, DuplicateValue) {
  TTestTree t;
  EXPECT_EQ(Msg([&] { t.Parse("<worksheet><c r=\"A1\" r=\"B2\"/></worksheet>", "xl/worksheets/sheet1.xml"); }),
            "Duplicate tag value: r; Doc=xl/worksheets/sheet1.xml; Tag=c");
  TTestTree u;  // unrecognised attributes may repeat
  EXPECT_EQ(Msg([&] { u.Parse("<c foo=\"1\" foo=\"2\" r=\"A1\"/>"); }), "(no error)");
}

TEST(XmlTree, TypedAccess) {
  TTestTree t;
  // Proves the handler reached its end; without it, a c element that never closed would let the
  // test pass with nothing checked.
  bool checked = false;
  t.on_close = [&](TExXMLTag* tag) {
    // Returning false for the v children keeps them in the tree until c closes and they are looked
    // up.
    if (tag->Id() != xt_c) return false;
    // A value that is present but malformed reads as 0; the default of 7 applies when the
    // attribute is absent.
    EXPECT_EQ(tag->ValDefInteger(xa_s, 7), 0);  // "12abc"
    EXPECT_EQ(tag->ValDefInteger(xa_t, 7), 7);  // absent
    EXPECT_EQ(tag->ValDefFloat(xa_ht, 0), 2500);
    EXPECT_EQ(tag->ValDefFloat(xa_width, 1), 0);  // "1,5"
    EXPECT_TRUE(tag->ValDefBoolean(xa_hidden, false));
    EXPECT_FALSE(tag->ValDefBoolean(xa_customFormat, true));  // "true"
    // The dash inside "FF00-00FF" is skipped, leaving the digits FF0000FF.
    EXPECT_EQ(tag->GetValue(xa_rgb).AsHexInt(), 0xFF0000FFu);
    int32_t c1, r1, c2, r2;
    // References come back zero-based, column first: C7 gives 2 and 6.
    tag->ValReqRef(xa_r, c1, r1);
    EXPECT_EQ(c1, 2);
    EXPECT_EQ(r1, 6);
    tag->ValReqRef(xa_ref, c1, r1, c2, r2);
    EXPECT_EQ(c1, 0);
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(c2, 16383);
    EXPECT_EQ(r2, 1048575);
    EXPECT_EQ(tag->ValInStrings(xa_patternType, -1, {"none", "solid", "gray125"}), 2);
    EXPECT_EQ(Msg([&] { tag->ValReqString(xa_sqref); }), "Required value missing: sqref");
    // "B" has a column but no digits, so the row text that fails to convert is empty.
    EXPECT_EQ(Msg([&] { tag->ValReqRef(xa_spans, c1, r1); }), "'' is not a valid integer value");
    // The first v has no val, so the search goes on to the second one. FindTag below stops at the
    // first v, whose text is 42.
    EXPECT_EQ(tag->TagValDefString(xt_v, xa_val, "d"), "second");
    EXPECT_EQ(Msg([&] { tag->TagValReqString(xt_f, xa_val); }), "Tag value f:val missing");
    EXPECT_TRUE(tag->TagValDefBoolean(xt_v, xa_hidden, true));
    // With no is element the result is false even though the default is true; the line above shows
    // the default being used when the child exists but lacks the attribute.
    EXPECT_FALSE(tag->TagValDefBoolean(xt_is, xa_val, true));
    EXPECT_EQ(tag->FindTag(xt_v)->AsInteger(), 42);
    checked = true;
    return true;
  };
  t.Parse(
      "<c r=\"C7\" ref=\"A1:XFD1048576\" s=\"12abc\" ht=\"2.5E3\" width=\"1,5\" hidden=\"1\" customFormat=\"true\""
      " rgb=\"FF00-00FF\" patternType=\"gray125\" spans=\"B\"><v>42</v><v val=\"second\"/></c>");
  EXPECT_TRUE(checked);
}

TEST(XmlTree, CellReferences) {
  // Columns count in base 26 with A as 1, then drop by one: XFD is 24*676 + 6*26 + 4 = 16384,
  // giving 16383. Rows also drop by one, so A0 yields -1 rather than an error. Text before the
  // last run of letters has no effect: 1A2 reads as A2 and A1B2 as B2.
  struct Case {
    const char* ref;
    int32_t col, row;
  } cases[] = {{"A1", 0, 0},     {"Z9", 25, 8},           {"AA10", 26, 9},
               {"XFD1048576", 16383, 1048575}, {"$B$3", 1, 2}, {"b3", 1, 2},
               // Around the usual shape (three capitals, nine digits) and past it.
               {"A0", 0, -1},   {"A01", 0, 0},           {"AAA1", 702, 0},
               {"AAAA1", 18278, 0}, {"A123456789", 0, 123456788}, {"A1234567890", 0, 1234567889},
               {"1A2", 0, 1},   {"A1B2", 1, 1}};
  for (const auto& c : cases) {
    // Starting at -9, a value no case expects, exposes an output that was never written.
    int32_t col = -9, row = -9;
    ParseCellRef(c.ref, col, row);
    EXPECT_EQ(col, c.col) << c.ref;
    EXPECT_EQ(row, c.row) << c.ref;
  }
  int32_t col, row;
  EXPECT_EQ(Msg([&] { ParseCellRef("B", col, row); }), "'' is not a valid integer value");
  EXPECT_EQ(Msg([&] { ParseCellRef("A99999999999", col, row); }), "'99999999999' is not a valid integer value");
}

TEST(XmlTree, NumbersAsWritten) {
  struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
  } ints[] = {{"0", true, 0},          {"007", true, 7},          {"123456789", true, 123456789},
              {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {" 12 ", true, 12},
              {"+5", true, 5},         {"++5", false, 0},         {"-3", true, -3},
              {"", false, 0},          {"1a", false, 0},          {"12.0", false, 0}};
  for (const auto& c : ints) {
    int32_t v = -99;
    EXPECT_EQ(TryXMLInt(c.text, v), c.ok) << c.text;
    // The output is compared on success alone, so its content after a failed conversion is left
    // open.
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
  struct FloatCase {
    const char* text;
    double value;
  } floats[] = {{"13240442048", 13240442048.0}, {"999999999999999", 999999999999999.0},
                {"9999999999999999", 1e16},     {"0", 0},   {"1.5", 1.5}, {"1e3", 1000},
                {" 7 ", 7},                     {"abc", 0}, {"", 0},      {"-2", -2}};
  // The comparison is exact. Sixteen nines exceed 2^53, where doubles are 2 apart, so that input
  // rounds to 1e16. Text that is not a number gives 0.
  for (const auto& c : floats) EXPECT_EQ(XMLFloat(c.text), c.value) << c.text;
  // -0.0 equals 0.0 under ==, so the sign has to be checked separately.
  EXPECT_TRUE(std::signbit(XMLFloat("-0")));
  EXPECT_FALSE(std::signbit(XMLFloat("0")));
}

TEST(XmlTree, TextDecoding) {
  // Entities are decoded in a single pass, so "&amp;lt;" becomes "&lt;" and not "<". Unknown or
  // malformed ones stay as written. A stray byte or a cut-off UTF-8 sequence becomes one U+FFFD.
  // The split literals stop a hex escape from swallowing the letter after it.
  struct Case {
    std::string raw;
    std::u16string text;
  } cases[] = {
      {"A&amp;B", u"A&B"},
      {"&#065;", u"A"},
      {"&lt;x&gt;", u"<x>"},
      {"&amp;lt;", u"&lt;"},
      {"&amp;amp;", u"&amp;"},
      {"&apos;", u"'"},
      {"&quot;&nbsp;", u"\" "},
      {"&#20013;&#x4E2D;&#X4e2d;", u"中中中"},
      {"&#128512;", u"\U0001F600"},
      {"&eacute;&yuml;&iexcl;", u"\u00e9\u00ff\u00a1"},
      {"&unknown; & &#xZZ; &#;", u"&unknown; & &#xZZ; &#;"},
      {"\xE5\xA7\x93\xE5\x90\x8D", u"\u59d3\u540d"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF" "b\xE5\xA7" "c", u"a\uFFFDb\uFFFDc"},
      // Line ends: CR LF and a lone CR read as LF; "&#13;" stays a CR.
      {"a\r\nb\rc\nd", u"a\nb\nc\nd"},
      {"a\r\r\nb\r", u"a\n\nb\n"},
      {"a&#13;\nb&#13;&#10;c&#xD;", u"a\r\nb\r\nc\r"},
      {"\xE5\xA7\x93\r\n", u"\u59d3\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeXMLText(c.raw), c.text) << c.raw;
}

TEST(XmlTree, NodesAsString) {
  TTestTree t;
  std::string s;
  t.on_close = [&](TExXMLTag* tag) {
    if (tag->Id() == xt_sheetView || tag->Id() == xt_sheetViews) s += tag->NodesAsString();
    return false;
  };
  t.Parse("<sheetViews><sheetView workbookViewId=\"0\" tabSelected=\"1\"/></sheetViews>");
  // The inner element appears twice: once from its own closing, then nested in its parent's
  // output. Attributes do not follow the source order, and a carriage return ends each element.
  EXPECT_EQ(s,
            "<sheetView tabSelected=\"1\" workbookViewId=\"0\" />\r"
            "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\" />\r</sheetViews>\r");
}

TEST(XmlTree, IterationChecksIdsAndFreesChildren) {
  TTestTree t;
  std::string err;
  int fonts = 0;
  t.on_close = [&](TExXMLTag* tag) {
    if (tag->Id() == xt_fonts || tag->Id() == xt_fills) {
      err = Msg([&] {
        TExXMLTag* c;
        tag->BeginIterate(tag->Id() == xt_fonts ? xt_font : xt_fill);
        while (tag->NextIterate(c)) ++fonts;
      });
      // A completed iteration must have emptied the child list; children may remain only if an
      // error stopped it.
      EXPECT_TRUE(tag->Tags().empty() || err != "(no error)");
    }
    return false;
  };
  t.Parse("<styleSheet><fonts><font/><font/></fonts></styleSheet>");
  // Checked before the second parse, since the handler adds to the same counter for fills.
  EXPECT_EQ(fonts, 2);
  EXPECT_EQ(err, "(no error)");
  t.Parse("<styleSheet><fills><fill/><extLst/></fills></styleSheet>");
  // The fill is accepted, then extLst does not match the id given to BeginIterate and raises the
  // error.
  EXPECT_EQ(err, "Unexpected tag 56, extLst");
}

TEST(XmlTree, ConsumedElementsKeepMemoryFlat) {
  std::string xml = "<worksheet><sheetData>";
  for (int r = 1; r <= 20000; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\">";
    for (char c : {'A', 'B', 'C'}) xml += std::string("<c r=\"") + c + std::to_string(r) + "\"><v>1</v></c>";
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  TTestTree t;
  size_t most = 0, cells = 0;
  t.on_close = [&](TExXMLTag* tag) {
    // Sampled before the closing element is released, so it counts the full open path plus
    // whatever has piled up.
    most = std::max(most, t.LiveTags());
    if (tag->Id() == xt_c) ++cells;
    // Both levels must be consumed: keeping the rows alone would leave 20000 elements alive.
    return tag->Id() == xt_c || tag->Id() == xt_row;
  };
  t.Parse(xml);
  EXPECT_EQ(cells, 60000u);
  EXPECT_LT(most, 20u);
  EXPECT_EQ(t.LiveTags(), 1u);  // the root
}

TEST(XmlTree, DeepNestingEndsWithAnError) {
  auto nested = [](uint32_t depth) {
    std::string xml;
    for (uint32_t i = 0; i < depth; ++i) xml += "<a>";
    for (uint32_t i = 0; i < depth; ++i) xml += "</a>";
    return xml;
  };
  TTestTree t;
  // Nesting exactly at the limit is still accepted.
  EXPECT_EQ(Msg([&] { t.Parse(nested(TXLSReadExcelXMLStream::kMaxDepth), "ok.xml"); }), "(no error)");
  std::string m = Msg([&] { t.Parse(nested(1000000), "[Content_Types].xml"); });
  EXPECT_NE(m.find("XML part [Content_Types].xml nests elements deeper than 256 levels"), std::string::npos) << m;
  // Many elements that no handler consumes, side by side.
  std::string flat = "<a>";
  for (int i = 0; i < 20000; ++i) flat += "<b/>";
  TTestTree u;
  // The cap must be set before parsing. With 20000 siblings it is exceeded about halfway, so the
  // missing end tag of a is never reached.
  u.SetMaxLiveTags(10000);
  m = Msg([&] { u.Parse(flat, "deep.xml"); });
  EXPECT_NE(m.find("XML part deep.xml holds too many"), std::string::npos) << m;
}
