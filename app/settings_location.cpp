#include "app/settings_location.h"

#include <string>

namespace {

const char kFileName[] = "Config.ini";
const char kAppFolder[] = "personnel-checker";

}  // namespace

std::string ConfigHomeFrom(const char* xdgConfigHome, const std::string& home) {
  if (xdgConfigHome && xdgConfigHome[0] == '/') return xdgConfigHome;
  return home + "/.config";
}

std::string InstalledDefaultConfig(const std::string& exeDir) {
  // The prefix is the executable's folder without its last part (bin).
  const size_t end = exeDir.find_last_not_of('/');
  const size_t slash = end == std::string::npos ? std::string::npos : exeDir.rfind('/', end);
  const std::string prefix = slash == std::string::npos ? exeDir + "../" : exeDir.substr(0, slash + 1);
  return prefix + "share/" + kAppFolder + "/" + kFileName;
}

std::string LocateConfigFile(const TConfigPlaces& places, bool create) {
  const std::string beside = places.ExeDir + kFileName;
  const std::string installedDefault = InstalledDefaultConfig(places.ExeDir);
  const bool installed = config_files::Exists(installedDefault);
  if (!installed && places.IsWritable(places.ExeDir)) return beside;

  const std::string folder = places.ConfigHome + "/" + kAppFolder;
  const std::string perUser = folder + "/" + kFileName;
  if (!create || config_files::Exists(perUser)) return perUser;
  const std::string source = installed ? installedDefault : beside;
  if (!config_files::Exists(source)) return perUser;  // nothing to start from: the built-in defaults
  if (config_files::MakeFolders(folder) && config_files::CopyNew(source, perUser)) return perUser;
  return source;
}

std::string ConfigFilePath(bool create) { return LocateConfigFile(CurrentConfigPlaces(), create); }
