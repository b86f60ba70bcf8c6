#include "xlsx/xml_reader.h"

#include <algorithm>
#include <cstring>

#include "workbook/types.h"
#include "xlsx/byte_search.h"

namespace {

constexpr size_t kInitialWindow = 256 * 1024;
constexpr size_t npos = std::string_view::npos;

// Tab, line feed, carriage return and space separate names and attributes.
inline bool IsSep(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::string_view Trim(std::string_view s) { return TrimXMLText(s); }

inline size_t CountQuotes(const char* p, size_t n) {
  size_t q = 0;
  for (size_t i = 0; i < n; ++i) q += p[i] == '"';
  return q;
}

// CDATA content is literal; escaping its markup characters keeps it literal
// through the reference decoding every text goes through later.
void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

}  // namespace

TXLSReadXML::TXLSReadXML() = default;

void TXLSReadXML::Clear() {
  values_.clear();
  preserve_ = false;
}

void TXLSReadXML::Read(TByteSource& src) {
  Clear();
  src_ = &src;
  if (buf_.size() < kInitialWindow) buf_.resize(kInitialWindow);
  tok_ = end_ = 0;
  base_ = 0;
  eof_ = false;
  aborted_ = false;
  tag_type_ = ttUnknown;
  tag_class_ = text_ = {};
}

// Moves the current token to the front of the window and appends input
// after it. Offsets relative to the token stay valid.
bool TXLSReadXML::Refill() {
  if (eof_ || !src_) return false;
  if (tok_ > 0) {
    std::memmove(buf_.data(), buf_.data() + tok_, end_ - tok_);
    base_ += tok_;
    end_ -= tok_;
    tok_ = 0;
  }
  if (end_ == buf_.size()) {
    if (buf_.size() >= kMaxTokenSize)
      throw EXLSError(PartPrefix() + "holds an XML tag longer than " + std::to_string(kMaxTokenSize >> 20) +
                      " MB at offset " + std::to_string(base_) + ", which no workbook needs");
    buf_.resize(buf_.size() * 2);
  }
  size_t n = src_->Fill(reinterpret_cast<uint8_t*>(buf_.data() + end_), buf_.size() - end_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

// Finds the ">" that ends the tag, outside double quotes, searching from rel.
bool TXLSReadXML::FindTagEnd(size_t& rel, bool& single) {
  size_t i = rel;
  bool inq = false;
  for (;;) {
    const char* b = buf_.data() + tok_;
    const size_t n = end_ - tok_;
    const char* gt = i < n ? static_cast<const char*>(std::memchr(b + i, '>', n - i)) : nullptr;
    const size_t stop = gt ? static_cast<size_t>(gt - b) : n;
    if (stop > i && (CountQuotes(b + i, stop - i) & 1)) inq = !inq;
    if (gt && !inq) {
      rel = stop;
      single = stop > 0 && b[stop - 1] == '/';
      return true;
    }
    i = gt ? stop + 1 : stop;
    if (!gt && !Refill()) return false;
  }
}

std::string TXLSReadXML::PartPrefix() const {
  std::string_view n = PartName();
  return n.empty() ? std::string("An XML part ") : std::string(n) + " ";
}

void TXLSReadXML::LongText(std::string_view) {
  throw EXLSError("String too long: " + PartPrefix() + "holds a text of more than " +
                  std::to_string(kMaxTextSize >> 20) + " MB at offset " + std::to_string(tag_offset_) +
                  ", longer than a cell can hold");
}

// The name of the tag at tok_, as written.
std::string_view TXLSReadXML::PendingTagName() const {
  std::string_view h(buf_.data() + tok_ + 1, end_ - tok_ - 1);
  size_t n = 0;
  while (n < h.size() && !IsSep(h[n]) && h[n] != '>' && h[n] != '/') ++n;
  return h.substr(0, n);
}

// Removes the bytes [from_rel, to_rel) of the window; the bytes after them
// move down. Offsets of what follows stay those of the input.
void TXLSReadXML::Cut(size_t from_rel, size_t to_rel) {
  if (to_rel <= from_rel) return;
  char* b = buf_.data() + tok_;
  std::memmove(b + from_rel, b + to_rel, end_ - tok_ - to_rel);
  end_ -= to_rel - from_rel;
  base_ += to_rel - from_rel;
}

// Finds pat (with `any`: any one of its bytes) at or after from. What lies
// between keep and the place searched so far is dropped from the window
// while searching, so a long comment takes no memory; keep npos drops
// nothing and gives up (returning limit) once more than limit bytes are
// held (kOverLimit). npos when the input ends first.
size_t TXLSReadXML::FindFrom(size_t keep, size_t from, std::string_view pat, bool any, size_t limit) {
  static_assert(kOverLimit != npos);
  for (;;) {
    std::string_view h(buf_.data() + tok_, end_ - tok_);
    size_t k = any ? h.find_first_of(pat, std::min(from, h.size())) : h.find(pat, std::min(from, h.size()));
    if (k != npos) return k;
    size_t scanned = any ? h.size() : h.size() >= pat.size() ? h.size() - pat.size() + 1 : from;
    from = std::max(from, scanned);
    if (keep != npos) {
      if (from > keep) {
        Cut(keep, from);
        from = keep;
      }
    } else if (h.size() > limit) {
      return kOverLimit;
    }
    if (!Refill()) return npos;
  }
}

// Skips a comment, processing instruction, CDATA section or document type
// declaration that starts at lt_rel ("<!" or "<?"). after_rel receives the
// position after it; for a CDATA section inside text its content is appended
// to text_buf_. False when the input ends inside it. Nothing of what is
// skipped stays in the window.
bool TXLSReadXML::SkipSpecial(size_t lt_rel, size_t& after_rel, bool in_text, bool& is_cdata) {
  is_cdata = false;
  while (end_ - tok_ < lt_rel + 9 && Refill()) {
  }
  std::string_view h(buf_.data() + tok_ + lt_rel, end_ - tok_ - lt_rel);
  size_t close;
  if (h.starts_with("<!--")) {
    close = FindFrom(lt_rel, lt_rel + 4, "-->");
    if (close == npos) return false;
    after_rel = close + 3;
  } else if (h.starts_with("<![CDATA[")) {
    is_cdata = true;
    close = npos;
    if (in_text && !long_text_) {
      // The content is text: it is held, as far as a text may be long.
      close = FindFrom(npos, lt_rel + 9, "]]>", false, lt_rel + 9 + kMaxTextSize);
      if (close == npos) return false;
      if (close == kOverLimit || text_buf_.size() + (close - lt_rel - 9) > kMaxTextSize) {
        LongText(PendingTagName());
        long_text_ = true;
        text_buf_.clear();
        if (close == kOverLimit) close = npos;
      } else {
        AppendEscaped(text_buf_, std::string_view(buf_.data() + tok_ + lt_rel + 9, close - lt_rel - 9));
      }
    }
    if (close == npos) close = FindFrom(lt_rel, lt_rel + 9, "]]>");
    if (close == npos) return false;
    after_rel = close + 3;
  } else if (h.starts_with("<?")) {
    close = FindFrom(lt_rel, lt_rel + 2, "?>");
    if (close == npos) return false;
    after_rel = close + 2;
  } else {
    // "<!DOCTYPE ...>", possibly with an internal subset in brackets.
    size_t at = FindFrom(lt_rel, lt_rel + 2, "[>", true);
    if (at == npos) return false;
    if (buf_[tok_ + at] == '[') {
      at = FindFrom(lt_rel, at + 1, "]");
      if (at == npos) return false;
      at = FindFrom(lt_rel, at + 1, ">");
      if (at == npos) return false;
    }
    after_rel = at + 1;
  }
  return true;
}

// Reads character data from from_rel up to the next tag (or the end of the
// input). The text is left in text_ once no more refills can happen. A text
// longer than kMaxTextSize goes to LongText, and when that lets it be
// dropped it is read on without being held.
bool TXLSReadXML::ReadText(size_t from_rel, size_t& end_rel) {
  text_assembled_ = false;
  long_text_ = false;
  size_t seg = from_rel;  // start of the plain run not yet copied
  size_t i = from_rel;
  // Drops the text read so far up to `upto`, which moves to from_rel.
  auto drop = [&](size_t upto) {
    if (!long_text_) {
      LongText(PendingTagName());
      long_text_ = true;
      text_buf_.clear();
      text_assembled_ = true;
    }
    Cut(from_rel, upto);
    seg = i = from_rel;
  };
  auto held = [&](size_t upto) { return (text_assembled_ ? text_buf_.size() : 0) + (upto - seg); };
  for (;;) {
    const char* b = buf_.data() + tok_;
    const size_t n = end_ - tok_;
    const char* lt = i < n ? static_cast<const char*>(std::memchr(b + i, '<', n - i)) : nullptr;
    if (!lt) {
      i = n;
      if (long_text_ || held(n) > kMaxTextSize) drop(n);
      if (!Refill()) break;
      continue;
    }
    size_t k = static_cast<size_t>(lt - b);
    if (k + 1 >= n) {
      i = k;
      if (Refill()) continue;
      break;
    }
    char c = b[k + 1];
    if (c != '!' && c != '?') {
      i = k;
      break;
    }
    if (long_text_ || held(k) > kMaxTextSize) {
      drop(k);
      k = i;
    } else {
      if (!text_assembled_) {
        text_buf_.clear();
        text_assembled_ = true;
      }
      text_buf_.append(b + seg, k - seg);
    }
    size_t after = 0;
    bool cdata = false;
    if (!SkipSpecial(k, after, true, cdata)) {
      // The input ends inside a comment or section: the text ends here.
      seg = i = end_ - tok_;
      break;
    }
    seg = i = after;
  }
  if (long_text_ || held(i) > kMaxTextSize) drop(i);
  end_rel = i;
  if (text_assembled_ && !long_text_) text_buf_.append(buf_.data() + tok_ + seg, i - seg);
  return true;
}

void TXLSReadXML::SplitAttributes(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    while (i < n && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
    if (i >= n) break;
    size_t j = i;
    bool inq = false;
    while (j < n) {
      char c = s[j];
      if (c == '"') inq = !inq;
      else if (!inq && IsSep(c)) break;
      ++j;
    }
    std::string_view part = s.substr(i, j - i);
    i = j;
    size_t eq = part.find('=');
    if (eq == npos) continue;  // no value: skipped
    std::string_view name = Trim(part.substr(0, eq));
    std::string_view value = Trim(part.substr(eq + 1));
    if (name.starts_with("x14ac")) continue;
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    if (name == "xml:space" && value == "preserve") preserve_ = true;
    AddValue(name, value);
  }
}

// Byte classes of the one-pass tag scanner.
enum : uint8_t { kcSep = 1, kcGt = 2, kcSlash = 4, kcQuote = 8, kcLt = 16, kcEq = 32 };

struct TByteClasses {
  uint8_t c[256] = {};
  constexpr TByteClasses() {
    c[0x20] = c[0x09] = c[0x0A] = c[0x0D] = kcSep;
    c[0x3E] = kcGt;     // >
    c[0x2F] = kcSlash;  // /
    c[0x22] = kcQuote;  // "
    c[0x3C] = kcLt;     // <
    c[0x3D] = kcEq;     // =
  }
};
constexpr TByteClasses kClass;

inline uint8_t ClassOf(char ch) { return kClass.c[static_cast<unsigned char>(ch)]; }

// One pass over a tag of the usual shape (name, then name="value" pairs
// separated by blanks) that lies whole in the window together with the text
// after it. Anything else, or a tag that straddles the window end, returns
// false without side effects and takes the general path, which gives the
// same result for these shapes.
bool TXLSReadXML::FastTag() {
  const char* const b = buf_.data();
  const char* const e = b + end_;
  const char* p = b + tok_ + 1;
  if (*p == '/') {
    const char* n = ++p;
    while (p < e && !(ClassOf(*p) & (kcGt | kcSep | kcQuote | kcLt))) ++p;
    if (p >= e || *p != '>' || p == n) return false;
    Clear();
    tag_type_ = ttEnd;
    if (--level_ < 0) throw EXLSError("XML level < 0");
    tag_class_ = std::string_view(n, p - n);
    text_ = {};
    tok_ = p + 1 - b;
    EndTag(tag_class_, false);
    return true;
  }
  const char* name = p;
  while (p < e && !ClassOf(*p)) ++p;
  if (p >= e || p == name || (ClassOf(*p) & (kcQuote | kcLt | kcEq))) return false;
  std::string_view tag_name(name, p - name);
  constexpr int kMaxFast = 24;
  struct TSpan {
    const char* p;
    size_t n;
    std::string_view view() const { return {p, n}; }
  };
  TSpan an[kMaxFast], av[kMaxFast];  // left uninitialised: only [0, na) is used
  int na = 0;
  bool single = false;
  for (;;) {
    while (p < e && (ClassOf(*p) & kcSep)) ++p;
    if (p >= e) return false;
    if (*p == '>') break;
    if (*p == '/') {
      if (p + 1 < e && p[1] == '>') {
        single = true;
        ++p;
        break;
      }
      return false;
    }
    const char* a = p;
    while (p < e && !ClassOf(*p)) ++p;
    if (p + 1 >= e || *p != '=' || p == a || p[1] != '"' || na == kMaxFast) return false;
    const char* v = p + 2;
    const char* q = FindByte(v, e, '"');
    if (!q || q + 1 >= e) return false;
    if (!(ClassOf(q[1]) & (kcSep | kcGt | kcSlash))) return false;
    an[na] = {a, static_cast<size_t>(p - a)};
    av[na] = {v, static_cast<size_t>(q - v)};
    ++na;
    p = q + 1;
  }
  // p is at the closing ">".
  const char* t = p + 1;
  const char* lt = FindByte(t, e, '<');
  if (!lt || lt + 1 >= e || lt[1] == '!' || lt[1] == '?') return false;

  Clear();
  tag_class_ = tag_name;
  tag_type_ = single ? ttSingle : ttBegin;
  if (!single) ++level_;
  for (int i = 0; i < na; ++i) {
    std::string_view n = an[i].view(), v = av[i].view();
    if (n.starts_with("x14ac")) continue;
    if (n == "xml:space" && v == "preserve") preserve_ = true;
    AddValue(n, v);
  }
  // An empty-element tag has no content: the text after it is not its own.
  std::string_view text(t, lt - t);
  text_ = single ? std::string_view() : preserve_ ? text : Trim(text);
  tok_ = lt - b;
  BeginTag(tag_class_, text_, single);
  if (single) EndTag(tag_class_, true);
  return true;
}

bool TXLSReadXML::GetTagNext() {
  tag_type_ = ttUnknown;
  for (;;) {
    if (aborted_) return false;
    const char* b = buf_.data();
    const char* lt = FindByte(b + tok_, b + end_, '<');
    if (!lt) {
      tok_ = end_;
      if (!Refill()) return false;
      continue;
    }
    tok_ = static_cast<size_t>(lt - b);
    while (end_ - tok_ < 2)
      if (!Refill()) return false;
    const char c = buf_[tok_ + 1];
    if (c == '?' || c == '!') {
      while (end_ - tok_ < 6 && Refill()) {
      }
      std::string_view h(buf_.data() + tok_, end_ - tok_);
      if (h.starts_with("<?xml") && (h.size() == 5 || IsSep(h[5]) || h[5] == '?')) {
        // The XML declaration: no attributes, text or events.
        size_t gt = 1;
        bool single = false;
        if (!FindTagEnd(gt, single)) return false;
        tag_offset_ = base_ + tok_;
        tok_ += gt + 1;
        tag_type_ = ttXmlId;
        return true;
      }
      size_t after = 0;
      bool cdata = false;
      if (!SkipSpecial(0, after, false, cdata)) return false;
      tok_ += after;
      continue;
    }
    if (raw_elements_ && c != '/') {
      tag_offset_ = base_ + tok_;
      if (size_t n = RawElement(buf_.data() + tok_, buf_.data() + end_)) {
        tok_ += n;
        continue;
      }
    }
    break;
  }

  tag_offset_ = base_ + tok_;
  if (FastTag()) return true;
  const bool is_end = buf_[tok_ + 1] == '/';
  size_t gt = is_end ? 2 : 1;
  bool single = false;
  if (!FindTagEnd(gt, single)) return false;  // the input ends inside the tag
  if (is_end) single = false;

  Clear();
  if (is_end) {
    tag_type_ = ttEnd;
    if (--level_ < 0) throw EXLSError("XML level < 0");
    std::string_view content(buf_.data() + tok_ + 2, gt - 2);
    size_t sp = 0;
    while (sp < content.size() && !IsSep(content[sp])) ++sp;
    tag_class_ = Trim(content.substr(0, sp));
    text_ = {};
    tok_ += gt + 1;
    EndTag(tag_class_, false);
    return true;
  }

  size_t text_end = gt + 1;
  ReadText(gt + 1, text_end);
  // No refill happens past this point: views into the window stay valid.
  const char* b = buf_.data() + tok_;
  std::string_view content(b + 1, gt - 1 - (single ? 1 : 0));
  size_t sp = 0;
  while (sp < content.size() && !IsSep(content[sp])) ++sp;
  tag_class_ = Trim(content.substr(0, sp));
  tag_type_ = single ? ttSingle : ttBegin;
  if (!single) ++level_;
  if (sp < content.size()) SplitAttributes(content.substr(sp + 1));
  std::string_view text = text_assembled_ ? std::string_view(text_buf_) : std::string_view(b + gt + 1, text_end - gt - 1);
  text_ = single ? std::string_view() : preserve_ ? text : Trim(text);
  tok_ += text_end;
  BeginTag(tag_class_, text_, single);
  if (single) EndTag(tag_class_, true);
  return true;
}
