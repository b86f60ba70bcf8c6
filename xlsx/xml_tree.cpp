#include "xlsx/xml_tree.h"

#include <algorithm>

uint32_t TExXMLValue::AsHexInt() const {
  uint32_t v = 0;
  for (char c : FText) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else continue;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

// ---------------------------------------------------------------------------
// Node access

TExXMLTag* TExXMLTag::FindTag(int tag_id) const {
  for (TExXMLTag* t : FTags)
    if (t->FId == tag_id) return t;
  return nullptr;
}

void TExXMLTag::BeginIterate(int tag_id) {
  FIterateTag = tag_id;
  FIterateIndex = 0;
}

bool TExXMLTag::NextIterate(TExXMLTag*& tag) {
  if (FIterateIndex >= FTags.size()) {
    FIterateTag = -1;
    FIterateIndex = 0;
    if (FOwner) FOwner->FreeChildren(this);
    tag = nullptr;
    return false;
  }
  tag = FTags[FIterateIndex++];
  if (FIterateTag >= 0 && tag->FId != FIterateTag)
    throw EXLSError("Unexpected tag " + std::to_string(tag->FId) + ", " + tag->FName);
  return true;
}

TExXMLValue TExXMLTag::GetValue(int val_id) const {
  const TVal* v = FindVal(val_id);
  if (!v) return {};
  return {v->id, ValText(*v)};
}

void TExXMLTag::MissingValue(int val_id) const {
  throw EXLSError("Required value missing: " + std::string(ValNameOf(val_id)));
}

void TExXMLTag::MissingTagValue(int tag_id, int val_id) const {
  throw EXLSError("Tag value " + std::string(TagNameOf(tag_id)) + ":" + std::string(ValNameOf(val_id)) +
                  " missing");
}

std::string_view TExXMLTag::ValDefString(int val_id, std::string_view def) const {
  const TVal* v = FindVal(val_id);
  return v ? ValText(*v) : def;
}

int32_t TExXMLTag::ValDefInteger(int val_id, int32_t def) const {
  const TVal* v = FindVal(val_id);
  return v ? XMLInt(ValText(*v)) : def;
}

double TExXMLTag::ValDefFloat(int val_id, double def) const {
  const TVal* v = FindVal(val_id);
  return v ? XMLFloat(ValText(*v)) : def;
}

bool TExXMLTag::ValDefBoolean(int val_id, bool def) const {
  const TVal* v = FindVal(val_id);
  return v ? XMLBool(ValText(*v)) : def;
}

std::string_view TExXMLTag::ValReqString(int val_id) const {
  const TVal* v = FindVal(val_id);
  if (!v) MissingValue(val_id);
  return ValText(*v);
}

int32_t TExXMLTag::ValReqInteger(int val_id) const { return XMLInt(ValReqString(val_id)); }

double TExXMLTag::ValReqFloat(int val_id) const { return XMLFloat(ValReqString(val_id)); }

void TExXMLTag::ValReqRef(int val_id, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2) const {
  ParseAreaRef(ValReqString(val_id), col1, row1, col2, row2);
}

void TExXMLTag::ValReqRef(int val_id, int32_t& col, int32_t& row) const {
  ParseCellRef(ValReqString(val_id), col, row);
}

int TExXMLTag::ValInStrings(int val_id, int def, std::initializer_list<std::string_view> strs) const {
  const TVal* v = FindVal(val_id);
  if (!v) return def;
  std::string_view s = ValText(*v);
  int i = 0;
  for (auto x : strs) {
    if (x == s) return i;
    ++i;
  }
  return def;
}

const TExXMLTag* TExXMLTag::FindTagWithVal(int tag_id, int val_id) const {
  for (const TExXMLTag* t : FTags)
    if (t->FId == tag_id && t->FindVal(val_id)) return t;
  return nullptr;
}

std::string_view TExXMLTag::TagValDefString(int tag_id, int val_id, std::string_view def) const {
  const TExXMLTag* t = FindTagWithVal(tag_id, val_id);
  return t ? t->ValDefString(val_id, def) : def;
}

int32_t TExXMLTag::TagValDefInteger(int tag_id, int val_id, int32_t def) const {
  const TExXMLTag* t = FindTagWithVal(tag_id, val_id);
  return t ? t->ValDefInteger(val_id, def) : def;
}

double TExXMLTag::TagValDefFloat(int tag_id, int val_id, double def) const {
  const TExXMLTag* t = FindTagWithVal(tag_id, val_id);
  return t ? t->ValDefFloat(val_id, def) : def;
}

std::string_view TExXMLTag::TagValReqString(int tag_id, int val_id) const {
  const TExXMLTag* t = FindTagWithVal(tag_id, val_id);
  if (!t) MissingTagValue(tag_id, val_id);
  return t->ValReqString(val_id);
}

int32_t TExXMLTag::TagValReqInteger(int tag_id, int val_id) const {
  return XMLInt(TagValReqString(tag_id, val_id));
}

double TExXMLTag::TagValReqFloat(int tag_id, int val_id) const {
  return XMLFloat(TagValReqString(tag_id, val_id));
}

bool TExXMLTag::TagValDefBoolean(int tag_id, int val_id, bool def) const {
  const TExXMLTag* t = FindTag(tag_id);
  if (!t) return false;
  return t->ValDefBoolean(val_id, def);
}

std::string TExXMLTag::NodesAsString() const {
  std::string out;
  struct TFrame {
    const TExXMLTag* tag;
    size_t next;
  };
  std::vector<TFrame> stack{{this, 0}};
  std::vector<const TVal*> vals;
  auto open = [&](const TExXMLTag* t) {
    out += '<';
    out += t->FName;
    if (!t->FVals.empty()) {
      vals.clear();
      for (const auto& v : t->FVals) vals.push_back(&v);
      std::sort(vals.begin(), vals.end(), [](const TVal* a, const TVal* b) { return a->id < b->id; });
      out += ' ';
      for (const TVal* v : vals) {
        out += ValNameOf(v->id);
        out += "=\"";
        out += t->ValText(*v);
        out += "\" ";
      }
    }
    if (t->FText.empty() && t->FTags.empty()) {
      out += "/>\r";
      return false;
    }
    out += '>';
    out += t->FText;
    return true;
  };
  if (!open(this)) return out;
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.next < f.tag->FTags.size()) {
      const TExXMLTag* c = f.tag->FTags[f.next++];
      if (open(c)) stack.push_back({c, 0});
    } else {
      out += "</";
      out += f.tag->FName;
      out += ">\r";
      stack.pop_back();
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tree building

TXLSReadExcelXMLStream::TXLSReadExcelXMLStream() {
  FRootTag = NewTag();
  FRootTag->FName = "PARENT";
  FCurrTag = FRootTag;
}

TXLSReadExcelXMLStream::~TXLSReadExcelXMLStream() {
  for (TExXMLTag* t : all_) delete t;
}

TExXMLTag* TXLSReadExcelXMLStream::NewTag() {
  if (live_ >= max_live_)
    throw EXLSError("XML part " + FDocName + " holds too many open or unconsumed elements (offset " +
                    std::to_string(Offset()) + ")");
  TExXMLTag* t;
  if (!free_.empty()) {
    t = free_.back();
    free_.pop_back();
  } else {
    all_.push_back(nullptr);
    t = all_.back() = new TExXMLTag;
    t->FOwner = this;
  }
  ++live_;
  return t;
}

void TXLSReadExcelXMLStream::FreeChildren(TExXMLTag* tag) {
  stack_.assign(tag->FTags.begin(), tag->FTags.end());
  tag->FTags.clear();
  while (!stack_.empty()) {
    TExXMLTag* t = stack_.back();
    stack_.pop_back();
    stack_.insert(stack_.end(), t->FTags.begin(), t->FTags.end());
    t->FTags.clear();
    t->FVals.clear();
    t->FValBuf.clear();
    t->FText.clear();
    t->FParent = nullptr;
    t->FIterateTag = -1;
    t->FIterateIndex = 0;
    free_.push_back(t);
    --live_;
  }
}

void TXLSReadExcelXMLStream::AddValue(std::string_view name, std::string_view value) {
  int id = ValIdOf(name);
  if (id < 0) return;
  if (!pending_) pending_ = NewTag();
  if (pending_->FindVal(id))
    throw EXLSError("Duplicate tag value: " + std::string(name) + "; Doc=" + FDocName +
                    "; Tag=" + std::string(TagClass()));
  pending_->FVals.push_back({static_cast<uint16_t>(id), static_cast<uint32_t>(pending_->FValBuf.size()),
                             static_cast<uint32_t>(value.size())});
  pending_->FValBuf.append(value);
}

void TXLSReadExcelXMLStream::BeginTag(std::string_view name, std::string_view text, bool single) {
  TExXMLTag* t = pending_ ? pending_ : NewTag();
  pending_ = nullptr;
  t->FParent = FCurrTag;
  t->FId = TagIdOf(name);
  t->FName.assign(name);
  t->FText.assign(text);
  FCurrTag->FTags.push_back(t);
  FCurrTag = t;
  if (t->FId != kUnknownTagId) TagOpened(t->FId);
}

void TXLSReadExcelXMLStream::EndTag(std::string_view name, bool single) {
  TExXMLTag* closed = FCurrTag;
  if (closed == FRootTag) return;
  bool consumed = TagClosed(closed->FId);
  FCurrTag = closed->FParent;
  if (consumed) FreeChildren(FCurrTag);
}

void TXLSReadExcelXMLStream::ProcessDoc(TByteSource& src, std::string_view doc_name) {
  FDocName.assign(doc_name);
  if (pending_) {
    pending_->FVals.clear();
    pending_->FValBuf.clear();
    free_.push_back(pending_);
    --live_;
    pending_ = nullptr;
  }
  Read(src);
  while (GetTagNext()) {
  }
  // Nothing refers to the elements of a finished part any more.
  if (FCurrTag == FRootTag) FreeChildren(FRootTag);
}
