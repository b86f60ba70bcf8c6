// File operations that never leave a file half written and never replace or
// follow anything by accident: an exclusive lock, the atomic replacement of
// a whole file, the exclusive creation of a new file and a rename that
// refuses to replace. One source per system; every failure raises EFileError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class EFileError : public std::runtime_error {
 public:
  EFileError(std::string path, std::string reason, bool creating = false)
      : std::runtime_error(path + ": " + reason), path_(std::move(path)), reason_(std::move(reason)),
        creating_(creating) {}
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }  // the system's text
  bool Creating() const { return creating_; }            // no file could be created at all

 private:
  std::string path_;
  std::string reason_;
  bool creating_;
};

// The path with symbolic links in its last component followed, so that a
// file kept behind a link is replaced where it lies, not the link.
std::string ResolveFileLinks(const std::string& path);

// An exclusive lock on the lock file at path (created when missing, never
// deleted), held until destruction. Blocks while another process holds it.
class TFileLock {
 public:
  explicit TFileLock(const std::string& path);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  intptr_t fd_ = -1;  // a descriptor, or a handle on Windows
};

// Replaces the file at path (through links to their target) with bytes: they
// go to a new file in the same folder, are flushed to disk and renamed over
// the old file, which keeps its mode. A crash leaves the old or the new file.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Writes bytes to a new hidden file in folder (created exclusively, never
// through a link) and flushes it to disk; returns its path. On failure
// nothing is left behind. Hidden temporaries of ours that a killed process
// left in the folder (its process gone, older than ten minutes) are removed
// first, here and by ReplaceFileAtomically.
std::string WriteNewTempFile(const std::string& folder, std::string_view bytes);

// A new file in folder holding bytes, flushed to disk before it has a name;
// Name gives it one. Where the system allows (Linux: O_TMPFILE, then a link
// to the name), the file has no name at all until then, so a process killed
// meanwhile leaves nothing behind. Elsewhere it is a hidden temporary file
// (WriteNewTempFile), removed when the object goes out of scope unnamed;
// temporaries left by killed processes of ours are removed when one is
// made (see WriteNewTempFile). Raises EFileError as WriteNewTempFile does.
class TNewFile {
 public:
  TNewFile(const std::string& folder, std::string_view bytes);
  ~TNewFile();
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;
  // Gives the file the name to, only when nothing, not even a dangling
  // link, has that name; returns false then (RenameNoReplace).
  bool Name(const std::string& to);

 private:
  intptr_t fd_ = -1;  // the unnamed file, when the system has them
  std::string temp_;  // else the temporary file
  bool named_ = false;
};

// The name of the attempt-th temporary file tried in a folder (attempt 0
// first, up to 100 of them): by default hidden, random and unique to the
// process. Tests give their own, to plant files and links at the names.
// Null restores the default.
using TTempNamer = std::string (*)(unsigned attempt);
void SetTempNamer(TTempNamer namer);

// Gives the file at from the name to, only when nothing, not even a dangling
// link, has that name; returns false then and leaves both untouched.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Gives the file at from the name to, replacing a file of that name (the
// C library's rename does not replace one on Windows). False when it fails.
bool RenameReplacing(const std::string& from, const std::string& to);

// The same by copying, for file systems that can neither rename without
// replacing nor link: the bytes go to a file created exclusively at to (a
// failed copy removes it), then from is removed.
bool CopyToNewFile(const std::string& from, const std::string& to);

// Removes a file, ignoring failures (for cleaning up after an error).
void RemoveFileQuietly(const std::string& path);

// Flushes a folder's entries (names just created or renamed) to disk.
void SyncFolder(const std::string& folder);
