#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "workbook/types.h"
#include "xlsx/byte_search.h"
#include "xlsx/xml_reader.h"

namespace {

// Records the events of a tokenizer as text: "<name a=v|text>" for a start
// tag, "<name/ ...>" for an empty-element tag, "</name>" for an end tag.
class TRecorder : public TXLSReadXML {
 public:
  std::string log;

 protected:
  // The reader reports a tag's attributes before the tag itself, so they wait in attrs_ until
  // BeginTag. Each gets a leading space, which leaves nothing between name and bar when a tag has
  // no attributes.
  void AddValue(std::string_view n, std::string_view v) override {
    attrs_ += " ";
    attrs_ += n;
    attrs_ += "=";
    attrs_ += v;
  }
  // Called once the text after the tag is known, as t carries it. Clearing attrs_ here keeps these
  // attributes from showing up again on the next tag.
  void BeginTag(std::string_view n, std::string_view t, bool single) override {
    log += "<" + std::string(n) + (single ? "/" : "") + attrs_ + "|" + std::string(t) + ">";
    attrs_.clear();
  }
  void EndTag(std::string_view n, bool single) override {
    if (!single) log += "</" + std::string(n) + ">";
  }

 private:
  std::string attrs_;
};

// Feeds the input in pieces of `chunk` bytes, so tokens straddle refills.
class TChunkSource : public TByteSource {
 public:
  TChunkSource(std::string s, size_t chunk) : s_(std::move(s)), chunk_(chunk) {}
  // Gives the smallest of the room offered, the chunk size and what is left. Eight bytes in chunks
  // of 3 come out as 3, 3, 2 and then 0, which marks the end of the input.
  size_t Fill(uint8_t* dst, size_t cap) override {
    size_t n = std::min({cap, chunk_, s_.size() - pos_});
    std::memcpy(dst, s_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t chunk_;
  size_t pos_ = 0;
};

// The default chunk of 1 MiB is larger than any table input, so the source itself does not split
// those. Errors raised by the reader pass through to the caller, which the level test below relies
// on.
std::string Tokenize(const std::string& xml, size_t chunk = 1 << 20) {
  TRecorder r;
  TChunkSource src(xml, chunk);
  r.Read(src);
  while (r.GetTagNext()) {
  }
  return r.log;
}

}  // namespace

TEST(XmlReader, Tokens) {
  struct Case {
    const char* what;
    std::string xml;
    std::string events;
  } cases[] = {
      {"declaration, nesting, text",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst><si><t>a</t></si></sst>",
       "<sst|><si|><t|a></t></si></sst>"},
      {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", "<a/|>"},
      {"quoted > and / and spaces", "<c r=\"a>b\" s=\"x/y z\">t</c>", "<c r=a>b s=x/y z|t></c>"},
      {"empty value kept, missing = skipped", "<c a=\"\" b c=\"1\"/>", "<c/ a= c=1|>"},
      {"single quotes removed", "<c a='x' b='y'/>", "<c/ a=x b=y|>"},
      {"a stray double quote hides the end of the tag", "<c a='x\"/><d/>", ""},
      {"x14ac attributes dropped", "<row r=\"1\" x14ac:dyDescent=\"0.25\"/>", "<row/ r=1|>"},
      {"text trimmed", "<t> x </t><t xml:space=\"preserve\"> x </t><t> x </t>",
       "<t|x></t><t xml:space=preserve| x ></t><t|x></t>"},
      {"tab, CR, LF separate attributes", "<c\n\tr=\"A1\"\r\n s=\"2\"\tt=\"s\"><v>1</v></c>",
       "<c r=A1 s=2 t=s|><v|1></v></c>"},
      {"comment and processing instruction skipped",
       "<!-- <x> --><?pi data?><a><!--c--><b/></a>", "<a|><b/|></a>"},
      {"comment inside text", "<t>ab<!-- x -->cd</t>", "<t|abcd></t>"},
      {"CDATA is literal text", "<t><![CDATA[a<b>&amp;]]>c</t>", "<t|a&lt;b&gt;&amp;amp;c></t>"},
      {"doctype skipped", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", "<a/|>"},
      {"end tags not matched by name", "<a><b></x></y>", "<a|><b|></x></y>"},
      {"prefixes kept", "<x:c x:r=\"1\"/>", "<x:c/ x:r=1|>"},
      {"input ends inside a tag", "<a><b c=\"1", "<a|>"},
      {"only the text after the start tag", "<a>one<b/>two</a>", "<a|one><b/|></a>"},
      {"an empty element has no text", "<is><t xml:space=\"preserve\"/>\n  </is>",
       "<is|><t/ xml:space=preserve|></is>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tokenize(c.xml), c.events) << c.what;
    // The same input delivered a few bytes at a time.
    for (size_t chunk : {1, 3, 7}) EXPECT_EQ(Tokenize(c.xml, chunk), c.events) << c.what << " chunk " << chunk;
  }
}

// A lone carriage return separates a tag's name and attributes as a blank,
// a line feed or both line ends do: with double quotes (the one-pass scanner)
// and single quotes (the general path), with the tag whole in the window and
// straddling the end of the first 256 KiB of input.
TEST(XmlReader, LoneCarriageReturnSeparatesAttributes) {
  constexpr size_t kWindow = 256 * 1024;
  for (const std::string sep : {" ", "\n", "\r\n", "\r", "\r\r", "\t\r"})
    for (const char q : {'"', '\''})
      for (size_t at : {size_t{0}, kWindow - 24, kWindow - 9, kWindow - 3}) {
        const std::string filler = at ? "<f>" + std::string(at - 7, 'y') + "</f>" : "";
        const std::string xml = filler + "<c" + sep + "r=" + q + "A1" + q + sep + "t=" + q + "s" + q + sep +
                                "s=" + q + "2" + q + ">1</c" + sep + "><d" + sep + "v=" + q + "x" + q + sep + "/>";
        const std::string want = (at ? "<f|" + std::string(at - 7, 'y') + "></f>" : "") + "<c r=A1 t=s s=2|1></c><d/ v=x|>";
        SCOPED_TRACE(::testing::Message() << "separator " << ::testing::PrintToString(sep) << ", quote " << q
                                          << ", at " << at);
        EXPECT_EQ(Tokenize(xml), want);
        EXPECT_EQ(Tokenize(xml, 4093), want);
      }
}

TEST(XmlReader, LevelAndTagTypes) {
  TRecorder r;
  // 18 is the length of the literal without its terminating zero: 7 for the declaration, 3 for
  // <a>, 4 for <b/> and 4 for </a>.
  TSpanSource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("<?xml?><a><b/></a>"), 18));
  r.Read(src);
  ASSERT_TRUE(r.GetTagNext());
  // The declaration is a step of its own for GetTagNext, although it leaves no trace in the
  // recorder's log.
  EXPECT_EQ(r.TagType(), ttXmlId);
  ASSERT_TRUE(r.GetTagNext());
  EXPECT_EQ(r.TagType(), ttBegin);
  EXPECT_EQ(r.Level(), 1);
  ASSERT_TRUE(r.GetTagNext());
  EXPECT_EQ(r.TagType(), ttSingle);
  // An empty element opens and closes at once, so the level stays at that of <a>.
  EXPECT_EQ(r.Level(), 1);
  ASSERT_TRUE(r.GetTagNext());
  EXPECT_EQ(r.TagType(), ttEnd);
  EXPECT_EQ(r.Level(), 0);
  EXPECT_FALSE(r.GetTagNext());

  try {
    // The level goes 1, 0, -1. Names are not compared, so it is the count of end tags that raises
    // the error.
    Tokenize("<a></a></b>");
    ADD_FAILURE();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "XML level < 0");
  }
}

TEST(XmlReader, LongTokensAcrossTheWindow) {
  // With fills of at most 70000 bytes the attribute needs at least 5 of them and each text at
  // least 9. In <b> the plain text and the CDATA section must join into one token of 1200000
  // characters.
  std::string text(600000, 'x');
  std::string attr(300000, 'y');
  std::string xml = "<a v=\"" + attr + "\">" + text + "</a><b>" + text + "<![CDATA[" + text + "]]></b>";
  std::string want = "<a v=" + attr + "|" + text + "></a><b|" + text + text + "></b>";
  EXPECT_EQ(Tokenize(xml, 70000), want);
}

// The searches take sixteen bytes at a time and the rest one by one: a byte
// found or missed at every place around those steps.
TEST(XmlReader, ByteSearchAtEveryPlace) {
  // Lengths 0 to 40 cover the empty range, ranges below one block of sixteen, exact blocks, and
  // two blocks with a rest of 8.
  for (size_t n = 0; n <= 40; ++n) {
    std::string s(n, 'a');
    EXPECT_EQ(FindByte(s.data(), s.data() + n, '<'), nullptr) << n;
    EXPECT_TRUE(NoneOf(s.data(), s.data() + n, '&', '\r', '_')) << n;
    for (size_t at = 0; at < n; ++at) {
      std::string t = s;
      t[at] = '<';
      t += '<';  // one past the end: never found
      EXPECT_EQ(FindByte(t.data(), t.data() + n, '<'), t.data() + at) << n << " " << at;
      // NoneOf also refuses bytes from 0x80 up, though the call does not name them. 0x7F is the
      // highest byte it lets through, as tested below.
      for (char bad : {'&', '\r', '_', '\x80', '\xE4', '\xFF'}) {
        std::string u = s;
        u[at] = bad;
        EXPECT_FALSE(NoneOf(u.data(), u.data() + n, '&', '\r', '_')) << n << " " << at << " " << int(bad);
      }
      std::string w = s;
      w[at] = '\x7F';
      w += '&';
      EXPECT_TRUE(NoneOf(w.data(), w.data() + n, '&', '\r', '_')) << n << " " << at;
    }
  }
}
