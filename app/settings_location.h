// Where Config.ini is found. A copy run from a folder the user may write to
// keeps it beside the executable (portable use). An installed copy (its
// default settings under ../share/personnel-checker/ next to its bin folder)
// or one in a folder the user cannot write to keeps it per user under the
// XDG configuration folder, created from the default on first use.
#pragma once

#include <functional>
#include <string>

struct TConfigPlaces {
  std::string ExeDir;      // folder of the executable, ending in '/'
  std::string ConfigHome;  // $XDG_CONFIG_HOME, or $HOME/.config
  // Whether the user may create files in a folder; access(2) by default.
  std::function<bool(const std::string& dir)> IsWritable;
};

// The places of the running program: its folder from /proc/self/exe, the
// configuration folder from the environment.
TConfigPlaces CurrentConfigPlaces();

// $XDG_CONFIG_HOME when it is an absolute path, else home + "/.config".
std::string ConfigHomeFrom(const char* xdgConfigHome, const std::string& home);

// The default settings an installed copy ships: share/personnel-checker/Config.ini
// under the prefix, the parent of the executable's folder.
std::string InstalledDefaultConfig(const std::string& exeDir);

// The settings file for these places. When it is the per-user file and does
// not exist yet, create says whether to make it now from the installed
// default (or from a Config.ini beside a read-only executable). When it
// cannot be made, the default itself is returned so that its settings still
// apply; writing it then fails with the usual message.
std::string LocateConfigFile(const TConfigPlaces& places, bool create);

// LocateConfigFile for the running program.
std::string ConfigFilePath(bool create = true);
