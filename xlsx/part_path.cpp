/*
 * Works on part names purely as text: it joins and normalizes relationship targets and derives the
 * folder and relationship part of a name.
 */
#include "xlsx/part_path.h"

#include <vector>

std::string ResolvePartTarget(std::string_view base_folder, std::string_view target) {
  std::string path;
  if (!target.empty() && (target[0] == '/' || target[0] == '\\')) {
    path.assign(target.substr(1));
  } else {
    // Joined without a separator, so base_folder must be empty or end in "/", as PartFolder
    // returns it.
    path.assign(base_folder);
    path.append(target);
  }
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t slash = rest.find_first_of("/\\");
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // At the root ".." is dropped: "xl/" with "../../a.xml" gives "a.xml".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out.append(parts[i]);
  }
  return out;
}

std::string_view PartFolder(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

// An empty name gives "_rels/.rels", the relationships of the package itself.
std::string RelsPartOf(std::string_view part) {
  std::string_view folder = PartFolder(part);
  std::string out(folder);
  out += "_rels/";
  out.append(part.substr(folder.size()));
  out += ".rels";
  return out;
}
