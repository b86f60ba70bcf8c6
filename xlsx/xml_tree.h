// Element tree over the tokenizer: every element of a part becomes a
// TExXMLTag node below its parent, with its recognised attributes and its raw
// text. Handlers look at an element when it closes; an element they consume
// is freed together with its finished siblings, which keeps memory flat over
// the rows and cells of a worksheet. Nodes are recycled, so steady-state
// parsing allocates nothing, and nothing walks the tree recursively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/types.h"
#include "xlsx/xml_decode.h"
#include "xlsx/xml_reader.h"
#include "xlsx/xml_vocabulary.h"

class TXLSReadExcelXMLStream;

// One attribute value: its id and its raw text (references unresolved).
struct TExXMLValue {
  int FId = -1;
  std::string_view FText;

  std::string_view AsString() const { return FText; }
  int32_t AsInteger() const { return XMLInt(FText); }
  double AsFloat() const { return XMLFloat(FText); }
  bool AsBoolean() const { return XMLBool(FText); }
  // The hexadecimal digits of the value in order; other characters skipped.
  uint32_t AsHexInt() const;
};

class TExXMLTag {
 public:
  TExXMLTag* Parent() const { return FParent; }
  int Id() const { return FId; }
  std::string_view Name() const { return FName; }
  std::string_view Text() const { return FText; }  // raw
  const std::vector<TExXMLTag*>& Tags() const { return FTags; }

  TExXMLTag* FindTag(int tag_id) const;
  void BeginIterate(int tag_id = -1);
  // Delivers the next child; raises "Unexpected tag %d, %s" for a child of
  // another id than asked. At the end frees all children and returns false.
  bool NextIterate(TExXMLTag*& tag);

  bool HasValue(int val_id) const { return FindVal(val_id) != nullptr; }
  // How many recognised attributes the element has.
  size_t ValueCount() const { return FVals.size(); }
  // Empty value (FId -1) when absent.
  TExXMLValue GetValue(int val_id) const;
  std::string_view ValDefString(int val_id, std::string_view def) const;
  int32_t ValDefInteger(int val_id, int32_t def) const;
  double ValDefFloat(int val_id, double def) const;
  bool ValDefBoolean(int val_id, bool def) const;
  std::string_view ValReqString(int val_id) const;
  int32_t ValReqInteger(int val_id) const;
  double ValReqFloat(int val_id) const;
  void ValReqRef(int val_id, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2) const;
  void ValReqRef(int val_id, int32_t& col, int32_t& row) const;
  // Position of the raw value in strs, or def when absent or not listed.
  int ValInStrings(int val_id, int def, std::initializer_list<std::string_view> strs) const;

  std::string_view TagValDefString(int tag_id, int val_id, std::string_view def) const;
  int32_t TagValDefInteger(int tag_id, int val_id, int32_t def) const;
  double TagValDefFloat(int tag_id, int val_id, double def) const;
  std::string_view TagValReqString(int tag_id, int val_id) const;
  int32_t TagValReqInteger(int tag_id, int val_id) const;
  double TagValReqFloat(int tag_id, int val_id) const;
  bool TagValDefBoolean(int tag_id, int val_id, bool def) const;

  WideString AsString() const { return DecodeXMLText(FText); }
  int32_t AsInteger() const { return XMLInt(FText); }
  double AsFloat() const { return XMLFloat(FText); }
  bool AsBoolean() const { return XMLBool(FText); }
  // The element written back as XML text, values and text as read, each
  // element followed by a carriage return.
  std::string NodesAsString() const;

 private:
  friend class TXLSReadExcelXMLStream;
  struct TVal {
    uint16_t id;
    uint32_t off, len;
  };
  const TVal* FindVal(int val_id) const {
    for (const auto& v : FVals)
      if (v.id == val_id) return &v;
    return nullptr;
  }
  std::string_view ValText(const TVal& v) const { return std::string_view(FValBuf).substr(v.off, v.len); }
  const TExXMLTag* FindTagWithVal(int tag_id, int val_id) const;
  [[noreturn]] void MissingValue(int val_id) const;
  [[noreturn]] void MissingTagValue(int tag_id, int val_id) const;

  TXLSReadExcelXMLStream* FOwner = nullptr;
  TExXMLTag* FParent = nullptr;
  int FId = kUnknownTagId;
  std::string FName;
  std::string FText;
  std::vector<TExXMLTag*> FTags;
  std::vector<TVal> FVals;  // recognised attributes, in document order
  std::string FValBuf;      // their raw texts
  int FIterateTag = -1;
  size_t FIterateIndex = 0;
};

// Builds the tree of one or more parts and calls the two hooks. Derived
// readers do their work in TagOpened and TagClosed.
//
// Names are recognised by namespace: an element whose prefix is bound to the
// SpreadsheetML namespace (transitional or strict) or to a package namespace
// (content types, relationships) is looked up by its local name, so
// "<x:c>" is "c" when x is bound so; an attribute whose prefix is bound to
// the relationships namespace is looked up as "r:" + its local name
// ("rel:id" is "r:id"). Unprefixed names, and names whose prefix is bound to
// any other namespace or not at all, are looked up as written.
class TXLSReadExcelXMLStream : public TXLSReadXML {
 public:
  TXLSReadExcelXMLStream();
  ~TXLSReadExcelXMLStream() override;

  // Reads src to its end as the part named doc_name, in the encoding its
  // first bytes tell (xml_encoding.h). A part that ends before its document
  // element has closed is damaged: the error names it.
  void ProcessDoc(TByteSource& src, std::string_view doc_name);
  const std::string& DocName() const { return FDocName; }
  TExXMLTag* RootTag() const { return FRootTag; }
  TExXMLTag* CurrTag() const { return FCurrTag; }
  // In TagClosed: the nesting level of the closing element within the part
  // being read, 1 for its document element (0 for an element left open by
  // an earlier part). The tokenizer's level is that of the parent by then.
  uint32_t PartDepth() const { return Level() >= part_depth_ ? static_cast<uint32_t>(Level() + 1 - part_depth_) : 0; }
  // Nodes alive in the tree (not recycled), for tests.
  size_t LiveTags() const { return live_; }

  // Most nodes the tree may hold at once. Consumed elements are freed, so a
  // valid part stays far below this; a part of never-closed or never-consumed
  // elements ends with an error instead of exhausting memory.
  static constexpr size_t kMaxLiveTags = size_t(1) << 21;
  void SetMaxLiveTags(size_t n) { max_live_ = n; }
  // Deepest nesting of elements within one part. Real parts stay within a
  // few dozen levels; a deeper part is refused.
  static constexpr int kMaxDepth = 256;

 protected:
  // Called after a recognised element has begun.
  virtual void TagOpened(int tag_id) {}
  // Called at every element end; true when the element has been consumed.
  virtual bool TagClosed(int tag_id) { return false; }

  // For a reader taking whole elements from the bytes (RawElement): true
  // when an element spanning `levels` nesting levels here would have been
  // taken into the tree without an error (nesting and node limits).
  bool RawElementFits(int levels) const {
    return !pending_ && Level() + levels <= gate_ && live_ + static_cast<size_t>(levels) <= max_live_;
  }
  // After such an element: its finished siblings are freed, as when a
  // handler consumes an element of the tree.
  void RawElementConsumed() {
    if (!FCurrTag->FTags.empty()) FreeChildren(FCurrTag);
  }

  void BeginTag(std::string_view name, std::string_view text, bool single) override;
  void EndTag(std::string_view name, bool single) override;
  void AddValue(std::string_view name, std::string_view value) override;
  std::string_view PartName() const override { return FDocName; }
  // The long text of an unknown element is dropped; any other is an error.
  void LongText(std::string_view name) override;

 private:
  friend class TExXMLTag;
  TExXMLTag* NewTag();
  // Frees the children of tag (and their subtrees) into the pool.
  void FreeChildren(TExXMLTag* tag);
  // Frees the last child of tag, the element just closed.
  void FreeLastChild(TExXMLTag* tag);
  void FreeStack();

  std::string FDocName;
  TExXMLTag* FRootTag = nullptr;
  TExXMLTag* FCurrTag = nullptr;
  TExXMLTag* pending_ = nullptr;  // node that receives the attributes of the tag being read
  std::vector<TExXMLTag*> all_;   // owns every node
  std::vector<TExXMLTag*> free_;
  std::vector<TExXMLTag*> stack_;
  size_t live_ = 0;
  size_t max_live_ = kMaxLiveTags;

  // Namespaces, as far as names are resolved through them.
  enum TNsKind : uint8_t { nsOther, nsElements, nsRelationships };
  struct TNsBinding {
    std::string prefix;
    TNsKind kind;
    int depth;  // of the element that declared it
  };
  struct TPendingAttr {
    std::string_view name, value;
  };
  [[gnu::always_inline]] void StoreValue(int id, std::string_view name, std::string_view value) {
    if (!pending_) pending_ = NewTag();
    if (pending_->FindVal(id)) DuplicateValue(name);
    pending_->FVals.push_back({static_cast<uint16_t>(id), static_cast<uint32_t>(pending_->FValBuf.size()),
                               static_cast<uint32_t>(value.size())});
    pending_->FValBuf.append(value);
  }
  [[noreturn]] void DuplicateValue(std::string_view name) const;
  void AddValueSlow(int id, std::string_view name, std::string_view value);
  void BeginTagSlow(int depth);
  void PopBindings();
  void Declare(std::string_view name, std::string_view value);
  const TNsBinding* Binding(std::string_view prefix) const;
  int ResolveTagId(std::string_view name) const;
  void ResolvePrefixedValues();

  std::vector<TNsBinding> ns_;            // prefixes in scope, innermost last
  std::vector<TNsBinding> decl_;          // declared by the tag being read
  std::vector<TPendingAttr> prefixed_;    // its prefixed attributes not known as written
  uint32_t element_bindings_ = 0;  // entries of ns_ of kind nsElements
  int ns_top_depth_ = 0;           // depth of the innermost binding; 0 without
  // The depth of an element is the tokenizer's level. A start tag deeper
  // than gate_ takes the slow path: beyond the part's limit, or (gate_ 0)
  // with declarations or prefixed attributes to resolve.
  int part_depth_ = 0;             // level when the part began
  int depth_limit_ = kMaxDepth;    // deepest level the part may reach
  int gate_ = kMaxDepth;
};
