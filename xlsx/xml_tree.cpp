/*
 * Turns tokenizer events into a tree of pooled nodes and answers typed lookups on those nodes. For
 * one tag, the recognised attributes arrive first and gather in a pending node; BeginTag then
 * names that node, hangs it below the current element and makes it current. EndTag asks TagClosed
 * whether the element was consumed, steps back to the parent and returns finished nodes to the
 * pool. Prefix handling stays off the usual path: declarations and unresolved prefixed attributes
 * lower gate_ to 0, which sends the next BeginTag through BeginTagSlow. ProcessDoc resets this
 * per-part state, drives the loop and checks that the document element closed.
 */
#include "xlsx/xml_tree.h"

#include <algorithm>

#include "xlsx/xml_encoding.h"

// Each digit shifts the result left by four bits, so "#1F" gives 1, then 0x1F = 31. Beyond eight
// digits the leading ones are shifted out and the last eight remain; a text without digits gives
// 0.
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
  // Looks at direct children only and returns the first match in document order.
  for (TExXMLTag* t : FTags)
    if (t->FId == tag_id) return t;
  return nullptr;
}

// A negative id switches off the id check in NextIterate, so children of all kinds are delivered.
void TExXMLTag::BeginIterate(int tag_id) {
  FIterateTag = tag_id;
  FIterateIndex = 0;
}

// With three children, calls one to three deliver indexes 0 to 2; the fourth frees them and
// returns false. Pointers and text views taken from the children must not be used after that call,
// since the nodes go back to the pool for reuse.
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

// The returned text is a view into this node's FValBuf, so it lasts only until the node is
// recycled.
TExXMLValue TExXMLTag::GetValue(int val_id) const {
  const TVal* v = FindVal(val_id);
  if (!v) return {};
  return {v->id, ValText(*v)};
}

// Does not return, which is what lets ValReqString dereference its pointer after the check.
void TExXMLTag::MissingValue(int val_id) const {
  throw EXLSError("Required value missing: " + std::string(ValNameOf(val_id)));
}

void TExXMLTag::MissingTagValue(int tag_id, int val_id) const {
  throw EXLSError("Tag value " + std::string(TagNameOf(tag_id)) + ":" + std::string(ValNameOf(val_id)) +
                  " missing");
}

// The default stands in for an absent attribute only; one that is present but empty yields an
// empty view. The numeric and boolean variants likewise pass an empty text on to their parser.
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

// The comparison is exact and on undecoded text. With strs {"a", "b"}, the value "b" gives 1,
// while "B" gives def.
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

// Children of the right id that lack the attribute are passed over: if two siblings share tag_id
// and only the second carries val_id, the second is returned.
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

// Unlike the other TagValDef methods, def applies only when the child exists without the
// attribute. With def true, a child lacking the attribute gives true, but a missing child gives
// false.
bool TExXMLTag::TagValDefBoolean(int tag_id, int val_id, bool def) const {
  const TExXMLTag* t = FindTag(tag_id);
  if (!t) return false;
  return t->ValDefBoolean(val_id, def);
}

// Walks the subtree with an explicit stack, each frame remembering the next child to write, so
// depth does not use up the call stack. An element's text is written ahead of its children,
// wherever it stood in the input.
std::string TExXMLTag::NodesAsString() const {
  std::string out;
  struct TFrame {
    const TExXMLTag* tag;
    size_t next;
  };
  std::vector<TFrame> stack{{this, 0}};
  std::vector<const TVal*> vals;
  // Writes the start of an element and returns true if children or an end tag must follow; false
  // means the element is already complete.
  auto open = [&](const TExXMLTag* t) {
    out += '<';
    out += t->FName;
    if (!t->FVals.empty()) {
      vals.clear();
      for (const auto& v : t->FVals) vals.push_back(&v);
      // Sorting by id makes the output independent of the order in which the attributes were read.
      // Pointers are sorted, so the node itself stays unchanged.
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
      // The child is fetched and the index advanced before the push, because push_back may move
      // the frames and leave f dangling.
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
  // The root comes from the pool like other nodes, so an empty tree already counts one live node.
  // It keeps kUnknownTagId and has no parent.
  FRootTag = NewTag();
  FRootTag->FName = "PARENT";
  FCurrTag = FRootTag;
}

TXLSReadExcelXMLStream::~TXLSReadExcelXMLStream() {
  // all_ lists each node once, whether it is in the tree, pending or in the pool, so no tree walk
  // is needed.
  for (TExXMLTag* t : all_) delete t;
}

TExXMLTag* TXLSReadExcelXMLStream::NewTag() {
  // live_ counts the nodes outside free_, including the pending one, and is checked before a node
  // is taken, so a refused request changes nothing.
  if (live_ >= max_live_)
    throw EXLSError("XML part " + FDocName + " holds too many open or unconsumed elements (offset " +
                    std::to_string(Offset()) + ")");
  TExXMLTag* t;
  if (!free_.empty()) {
    t = free_.back();
    free_.pop_back();
  } else {
    // The slot is made before the node: if the allocation throws, a null entry stays behind, which
    // the destructor can delete harmlessly, and no node is leaked.
    all_.push_back(nullptr);
    t = all_.back() = new TExXMLTag;
    t->FOwner = this;
  }
  ++live_;
  return t;
}

// Drains stack_ into the pool, leaving it empty for the next caller. Clearing the strings and
// vectors keeps their capacity, which is what makes recycled nodes cheap. FId and FName are left
// stale here and are overwritten by BeginTag.
[[gnu::always_inline]] inline void TXLSReadExcelXMLStream::FreeStack() {
  while (!stack_.empty()) {
    TExXMLTag* t = stack_.back();
    stack_.pop_back();
    // The children must be queued before FTags is cleared, or the subtree would stay counted as
    // live without being reachable.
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

void TXLSReadExcelXMLStream::FreeChildren(TExXMLTag* tag) {
  stack_.assign(tag->FTags.begin(), tag->FTags.end());
  tag->FTags.clear();
  FreeStack();
}

// Needs at least one child. EndTag meets this because the element just closed was the last one
// appended to its parent.
void TXLSReadExcelXMLStream::FreeLastChild(TExXMLTag* tag) {
  stack_.assign(1, tag->FTags.back());
  tag->FTags.pop_back();
  FreeStack();
}


namespace {

constexpr std::string_view kElementNamespaces[] = {
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "http://purl.oclc.org/ooxml/spreadsheetml/main",
    "http://schemas.openxmlformats.org/package/2006/content-types",
    "http://schemas.openxmlformats.org/package/2006/relationships",
};
constexpr std::string_view kRelationshipNamespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};

}  // namespace

void TXLSReadExcelXMLStream::DuplicateValue(std::string_view name) const {
  throw EXLSError("Duplicate tag value: " + std::string(name) + "; Doc=" + FDocName +
                  "; Tag=" + std::string(TagClass()));
}

// A namespace declaration of the tag being read. The default namespace
// changes nothing: unprefixed names are looked up as written.
void TXLSReadExcelXMLStream::Declare(std::string_view name, std::string_view value) {
  // "xmlns:" takes six characters, so the shortest declaration with a prefix has seven: "xmlns:x"
  // passes and yields "x". A plain "xmlns" stops here.
  if (name.size() < 7 || name[5] != ':') return;
  TNsKind kind = nsOther;
  for (std::string_view ns : kElementNamespaces)
    if (value == ns) kind = nsElements;
  for (std::string_view ns : kRelationshipNamespaces)
    if (value == ns) kind = nsRelationships;
  // The prefix is copied because the binding outlives the tokenizer's views, which end at the next
  // tag. The depth of 0 is a placeholder until BeginTagSlow knows the element's level.
  decl_.push_back({std::string(name.substr(6)), kind, 0});
  gate_ = 0;
}

void TXLSReadExcelXMLStream::AddValue(std::string_view name, std::string_view value) {
  int id = ValIdOf(name);
  // One unsigned comparison excludes the ids from xa_xmlns to xa_xmlns_xm. An id just below the
  // range gives -1, which wraps to the largest unsigned value and passes as an ordinary attribute.
  // This relies on the declaration ids being contiguous.
  if (id >= 0 && static_cast<unsigned>(id - xa_xmlns) > static_cast<unsigned>(xa_xmlns_xm - xa_xmlns)) [[likely]] {
    StoreValue(id, name, value);
    return;
  }
  AddValueSlow(id, name, value);
}

// Namespace declarations, and prefixed attributes not known as written:
// those are resolved once all declarations of the tag are known.
void TXLSReadExcelXMLStream::AddValueSlow(int id, std::string_view name, std::string_view value) {
  // A declaration with a known id is both bound and stored as an attribute; one with an unknown
  // prefix is only bound. An unknown attribute without a colon matches no branch and is dropped.
  if (id >= 0) {
    Declare(name, value);
    StoreValue(id, name, value);
  } else if (name.starts_with("xmlns:")) {
    Declare(name, value);
  } else if (name.find(':') != std::string_view::npos) {
    // Resolution has to wait, as the declaration of the prefix may follow later in the same tag.
    // Holding views is enough because BeginTag uses them up before the next tag is read.
    prefixed_.push_back({name, value});
    gate_ = 0;
  }
}

const TXLSReadExcelXMLStream::TNsBinding* TXLSReadExcelXMLStream::Binding(std::string_view prefix) const {
  // Searching from the back finds the innermost declaration first, so a redeclared prefix hides
  // the outer one.
  for (size_t i = ns_.size(); i-- > 0;)
    if (ns_[i].prefix == prefix) return &ns_[i];
  return nullptr;
}

int TXLSReadExcelXMLStream::ResolveTagId(std::string_view name) const {
  size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    const TNsBinding* b = Binding(name.substr(0, colon));
    if (b && b->kind == nsElements) return TagIdOf(name.substr(colon + 1));
  }
  return TagIdOf(name);
}

// Runs after the tag's own declarations have joined ns_. If a resolved name has the id of an
// attribute already stored, such as "rel:id" beside "r:id", StoreValue raises the duplicate error.
void TXLSReadExcelXMLStream::ResolvePrefixedValues() {
  std::string key;
  for (const TPendingAttr& a : prefixed_) {
    size_t colon = a.name.find(':');
    const TNsBinding* b = Binding(a.name.substr(0, colon));
    if (!b || b->kind != nsRelationships) continue;
    key.assign("r:").append(a.name.substr(colon + 1));
    int id = ValIdOf(key);
    if (id >= 0) StoreValue(id, a.name, a.value);
  }
  prefixed_.clear();
}

// The nesting limit, and the namespace declarations and prefixed
// attributes of the tag being read.
void TXLSReadExcelXMLStream::BeginTagSlow(int depth) {
  // For a part that starts at level 0 the limit is 256: a start tag at level 256 comes through the
  // gate and is accepted, one at 257 is refused. An empty-element tag met at level 256 would lie
  // at depth 257 and is refused too.
  if (depth > depth_limit_)
    throw EXLSError("XML part " + FDocName + " nests elements deeper than " + std::to_string(kMaxDepth) +
                    " levels (offset " + std::to_string(Offset()) + ")");
  // Appending at the current depth keeps ns_ ordered by depth, which lets PopBindings work from
  // the back alone.
  for (TNsBinding& d : decl_) {
    d.depth = depth;
    if (d.kind == nsElements) ++element_bindings_;
    ns_.push_back(std::move(d));
  }
  decl_.clear();
  if (!ns_.empty()) ns_top_depth_ = ns_.back().depth;
  if (!prefixed_.empty()) ResolvePrefixedValues();
  // Closes the slow path again until the next declaration, prefixed attribute or tag at the limit.
  gate_ = depth_limit_;
}

void TXLSReadExcelXMLStream::BeginTag(std::string_view name, std::string_view text, bool single) {
  // The tokenizer has counted a start tag in its level, an empty-element
  // tag not; the slow path may also run for a start tag at the limit.
  if (Level() >= gate_) [[unlikely]]
    BeginTagSlow(Level() + (single ? 1 : 0));
  // Read only after the slow path, which may itself create the pending node while storing a
  // resolved attribute. Without recognised attributes there is none yet, so a node is taken here.
  TExXMLTag* t = pending_ ? pending_ : NewTag();
  pending_ = nullptr;
  t->FParent = FCurrTag;
  t->FId = TagIdOf(name);
  // A prefixed name is never in the vocabulary but for a few written with
  // their usual prefix.
  if (t->FId == kUnknownTagId && element_bindings_) t->FId = ResolveTagId(name);
  t->FName.assign(name);
  t->FText.assign(text);
  FCurrTag->FTags.push_back(t);
  FCurrTag = t;
  if (t->FId != kUnknownTagId) TagOpened(t->FId);
}

void TXLSReadExcelXMLStream::PopBindings() {
  // A binding made at depth 3 survives while the level is 3 or more and goes when its element
  // closes and the level falls to 2.
  while (!ns_.empty() && ns_.back().depth > Level()) {
    if (ns_.back().kind == nsElements) --element_bindings_;
    ns_.pop_back();
  }
  ns_top_depth_ = ns_.empty() ? 0 : ns_.back().depth;
}

void TXLSReadExcelXMLStream::EndTag(std::string_view name, bool single) {
  TExXMLTag* closed = FCurrTag;
  // The root is no element of the input, so an end tag with nothing open is ignored and the root
  // stays current.
  if (closed == FRootTag) return;
  // The hook runs while the closing element is still current, so a handler finds it through
  // CurrTag() with its remaining children attached.
  bool consumed = TagClosed(closed->FId);
  FCurrTag = closed->FParent;
  // The level is that of the parent now.
  if (Level() < ns_top_depth_) [[unlikely]]
    PopBindings();
  if (consumed) {
    FreeChildren(FCurrTag);
  } else if (closed->FId == kUnknownTagId) {
    // An unknown element that no handler reads is not kept: below a known
    // document element, or below the elements whose handlers look only at
    // children they know.
    const int parent = FCurrTag->FId;
    // A level of part_depth_ + 1 means the parent is the document element itself. Unknown elements
    // elsewhere stay in the tree until an enclosing element is consumed or the part ends.
    if ((Level() == part_depth_ + 1 && parent != kUnknownTagId) || parent == xt_sheetData || parent == xt_row ||
        parent == xt_c || parent == xt_is || parent == xt_si)
      FreeLastChild(FCurrTag);
  }
}

void TXLSReadExcelXMLStream::LongText(std::string_view name) {
  int id = TagIdOf(name);
  if (id == kUnknownTagId && element_bindings_) id = ResolveTagId(name);
  if (id != kUnknownTagId) TXLSReadXML::LongText(name);
}

void TXLSReadExcelXMLStream::ProcessDoc(TByteSource& src, std::string_view doc_name) {
  FDocName.assign(doc_name);
  // A node can be left pending when earlier reading stopped between a tag's attributes and its
  // BeginTag. It never joined the tree and has only values to clear; keeping it would give them to
  // the first element of this part.
  if (pending_) {
    pending_->FVals.clear();
    pending_->FValBuf.clear();
    free_.push_back(pending_);
    --live_;
    pending_ = nullptr;
  }
  // Prefixes are declared per part; the nesting limit counts from the
  // level the part starts at.
  ns_.clear();
  decl_.clear();
  prefixed_.clear();
  element_bindings_ = 0;
  ns_top_depth_ = 0;
  // The tokenizer's level carries over from part to part, so both limits are relative: starting at
  // level 2, this part may reach level 258.
  part_depth_ = Level();
  depth_limit_ = gate_ = Level() + kMaxDepth;
  TXMLUtf8Source text(src, FDocName);
  Read(text);
  // The document element has closed when, after one has begun, the level
  // is back where the part began.
  bool element = false;
  // Finding a first real tag matters for the check below: input without elements also ends at its
  // starting level and would otherwise pass as complete.
  while (GetTagNext())
    if (TagType() != ttXmlId) {
      element = true;
      break;
    }
  // The body is empty because the work happens in the virtual calls made while tags are read.
  while (GetTagNext()) {
  }
  if (!element || Level() != part_depth_) RaiseDamaged(FDocName, "ends before its document does");
  // Nothing refers to the elements of a finished part any more.
  if (FCurrTag == FRootTag) FreeChildren(FRootTag);
}
