/*
 * Decides which Config.ini the program uses. CurrentConfigPlaces gathers the executable's folder
 * and the user's configuration home, and LocateConfigFile chooses from these alone. A program
 * without an installed default and with a writable folder keeps the file beside itself; otherwise
 * a per-user file is used, copied from a default on request.
 */
#include "app/settings_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kFileName[] = "Config.ini";
const char kAppFolder[] = "personnel-checker";

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// mkdir -p; true when the folder exists afterwards.
bool MakeFolders(const std::string& dir) {
  // Makes each parent before its child: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the
  // root slash.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported for a plain file, so the result must be checked to be a folder.
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies from to a new file to, never replacing one that exists: the copy is
// written under a temporary name and linked into place, so a second program
// starting at the same moment reads either no file or the whole one.
bool CopyNew(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // The temporary name lies beside the target because a hard link cannot cross file systems.
  std::string tmp = to + ".XXXXXX";
  const int out = mkstemp(tmp.data());
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[8192];
  for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      // An interrupted read leaves ok true and is tried again; any other error ends the loop.
      ok = errno == EINTR;
      continue;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0) ok = errno == EINTR;
      else done += w;
    }
  }
  close(in);
  // mkstemp creates the file with mode 0600. Here and at the close, ok stands last so that the
  // calls run even after a failed copy.
  ok = fchmod(out, 0644) == 0 && fsync(out) == 0 && ok;
  ok = close(out) == 0 && ok;
  // EEXIST means another program put its file there first, which serves as well.
  ok = ok && (link(tmp.c_str(), to.c_str()) == 0 || errno == EEXIST);
  unlink(tmp.c_str());
  return ok && Exists(to);
}

}  // namespace

std::string ConfigHomeFrom(const char* xdgConfigHome, const std::string& home) {
  if (xdgConfigHome && xdgConfigHome[0] == '/') return xdgConfigHome;
  return home + "/.config";
}

std::string InstalledDefaultConfig(const std::string& exeDir) {
  // The prefix is the executable's folder without its last part (bin).
  const size_t end = exeDir.find_last_not_of('/');
  // For "/usr/bin/" the search starts at the "n" and finds the slash before "bin", giving the
  // prefix "/usr/". For "./" it finds none, and "../" is appended instead.
  const size_t slash = end == std::string::npos ? std::string::npos : exeDir.rfind('/', end);
  const std::string prefix = slash == std::string::npos ? exeDir + "../" : exeDir.substr(0, slash + 1);
  return prefix + "share/" + kAppFolder + "/" + kFileName;
}

TConfigPlaces CurrentConfigPlaces() {
  TConfigPlaces places;
  std::vector<char> buf(PATH_MAX + 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  const std::string exe = n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
  const size_t slash = exe.rfind('/');
  places.ExeDir = slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);

  std::string home;
  // An empty HOME counts as unset, and the user database is asked instead.
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  places.ConfigHome = ConfigHomeFrom(std::getenv("XDG_CONFIG_HOME"), home);
  places.IsWritable = [](const std::string& dir) { return access(dir.c_str(), W_OK) == 0; };
  return places;
}

std::string LocateConfigFile(const TConfigPlaces& places, bool create) {
  const std::string beside = places.ExeDir + kFileName;
  const std::string installedDefault = InstalledDefaultConfig(places.ExeDir);
  const bool installed = Exists(installedDefault);
  // An installed default rules out the file beside the program even when that folder is writable,
  // as it is for root.
  if (!installed && places.IsWritable(places.ExeDir)) return beside;

  const std::string folder = places.ConfigHome + "/" + kAppFolder;
  const std::string perUser = folder + "/" + kFileName;
  // Without create this is only a path; the file may not exist.
  if (!create || Exists(perUser)) return perUser;
  const std::string source = installed ? installedDefault : beside;
  if (!Exists(source)) return perUser;  // nothing to start from: the built-in defaults
  if (MakeFolders(folder) && CopyNew(source, perUser)) return perUser;
  // If the per-user copy cannot be made, the default itself is used, so its settings can still be
  // read.
  return source;
}

std::string ConfigFilePath(bool create) { return LocateConfigFile(CurrentConfigPlaces(), create); }
