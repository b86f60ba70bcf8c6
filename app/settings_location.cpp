/*
 * Decides which settings file the program uses. A copy with no installed default and a writable
 * folder keeps the file beside the executable; otherwise it is a per-user file, which can first be
 * filled from a default.
 */
#include "app/settings_location.h"

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

const char kFileName[] = "Config.ini";
const char kAppFolder[] = "personnel-checker";

}  // namespace

// A null, empty or relative value is passed over in favour of .config under home.
std::string ConfigHomeFrom(const char* xdgConfigHome, const std::string& home) {
  if (xdgConfigHome && xdgConfigHome[0] == '/') return xdgConfigHome;
  return home + "/.config";
}

std::string InstalledDefaultConfig(const std::string& exeDir) {
  // The prefix is the executable's folder without its last part (bin).
  std::string_view dir = exeDir;
  while (!dir.empty() && platform::FolderLength(dir) == dir.size()) dir.remove_suffix(1);
  // For "/usr/bin/" the loop leaves "/usr/bin", whose folder part "/usr/" becomes the prefix. A
  // bare "bin/" has none, so "bin/../" is used.
  const size_t folder = platform::FolderLength(dir);
  const char d = platform::kPathDelimiter;
  const std::string prefix = folder ? exeDir.substr(0, folder) : exeDir + ".." + d;
  return prefix + "share" + d + kAppFolder + d + kFileName;
}

// ExeDir must end with a delimiter, since the file name is appended directly.
std::string LocateConfigFile(const TConfigPlaces& places, bool create) {
  const std::string beside = places.ExeDir + kFileName;
  const std::string installedDefault = InstalledDefaultConfig(places.ExeDir);
  const bool installed = config_files::Exists(installedDefault);
  if (!installed && places.IsWritable(places.ExeDir)) return beside;

  // Joined with the system's delimiter: messages and --help show the path.
  const std::string folder = places.ConfigHome + platform::kPathDelimiter + kAppFolder;
  const std::string perUser = folder + platform::kPathDelimiter + kFileName;
  if (!create || config_files::Exists(perUser)) return perUser;
  const std::string source = installed ? installedDefault : beside;
  if (!config_files::Exists(source)) return perUser;  // nothing to start from: the built-in defaults
  if (config_files::MakeFolders(folder) && config_files::CopyNew(source, perUser)) return perUser;
  // Without a per-user copy, the settings can still be read from the source.
  return source;
}

std::string ConfigFilePath(bool create) { return LocateConfigFile(CurrentConfigPlaces(), create); }
