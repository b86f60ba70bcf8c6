#include "app/tsv_listener.h"

#include "app/cli.h"
#include "workbook/unicode.h"

namespace {
std::string Field(const WideString& s) { return EscapeField(WideToUtf8(s)); }
}  // namespace

void TTsvListener::AddGroup(const TRunGroup& group) {
  if (group.Index >= 0 && size_t(group.Index) >= groups_.size()) groups_.resize(size_t(group.Index) + 1);
  if (group.Index >= 0) groups_[size_t(group.Index)] = Field(GroupTitle(group));
  // A refused file and a file whose title row does not fit are told by
  // their messages (MSG), as before; a file that could not be read by an
  // ERROR line naming it.
  if (group.Problem == fpUnreadable) sink_(ErrorLine(ReadErrorLineText(group)));
}

std::string ReadErrorLineText(const TRunGroup& group) {
  if (!group.Error.empty()) return group.Error;
  return WideToUtf8(group.Name) + ": " + WideToUtf8(group.Detail);
}

void TTsvListener::AddRow(const TListedRow& row) {
  std::string flags;
  // Indexed by column, so a failed name and mobile give "name,mobile".
  static const char* const kNames[rcCount] = {"", "name", "id", "mobile"};
  for (int c = rcName; c < rcCount; ++c) {
    if (!row.Failed[c]) continue;
    if (!flags.empty()) flags += ',';
    flags += kNames[c];
  }
  // An unknown group leaves the field empty, keeping the later fields in position.
  const std::string group =
      row.Group >= 0 && size_t(row.Group) < groups_.size() ? groups_[size_t(row.Group)] : std::string();
  sink_("ROW\t" + group + "\t" + Field(row.Caption) + "\t" + Field(row.Name) + "\t" + Field(row.IdCard) +
        "\t" + Field(row.Mobile) + "\t" + flags);
}

void TTsvListener::ShowMessage(const WideString& text) { sink_("MSG\t" + Field(text)); }

std::string TTsvListener::ErrorLine(const std::string& message) {
  return "ERROR\t" + EscapeField(ErrorReportText(message));
}
