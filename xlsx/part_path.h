// Part names of a package: resolving relationship targets.
#pragma once

#include <string>
#include <string_view>

// The part a relationship target names, seen from the folder of the part
// that holds the relationship ("xl/" for the workbook part): an absolute
// target ("/xl/worksheets/sheet1.xml") counts from the package root, a
// relative one from that folder, with "." and ".." segments resolved. The
// result has no leading "/". Percent-escapes are not decoded.
std::string ResolvePartTarget(std::string_view base_folder, std::string_view target);

// Folder of a part name, with its trailing "/" ("xl/" for "xl/workbook.xml").
std::string_view PartFolder(std::string_view part);
// The relationship part of a part ("xl/_rels/workbook.xml.rels").
std::string RelsPartOf(std::string_view part);
