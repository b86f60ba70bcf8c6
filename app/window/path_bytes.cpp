/*
 * Converts file names between raw bytes and QString without losing invalid UTF-8, and asks the
 * file system about them by those bytes. PathFromBytes splits its input into valid runs and single
 * bad bytes, and PathBytes undoes this with the same offset, so the two must change together.
 * IsKept is the one test for a kept byte, shared by the functions that restore, show or detect
 * them. No state is held between calls.
 */
#include "app/window/path_bytes.h"

#include <QDir>
#include <filesystem>
#include <system_error>

#include "app/workbook_folder.h"

namespace {

// Covers bytes 0x80 to 0xFF; a byte below 0x80 is valid UTF-8 by itself and needs no place here.
constexpr char16_t kFirstKept = 0xDC80, kLastKept = 0xDCFF;

bool Continuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) { return b >= lo && b <= hi; }

// Length of the valid UTF-8 sequence at s[at], 0 when none starts there.
size_t SequenceLength(std::string_view s, size_t at) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const size_t left = s.size() - at;
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  // Leads 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0. Testing left
  // first keeps b(1) from reading past the end.
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && Continuation(b(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
    return left >= 3 && Continuation(b(1), lo, hi) && Continuation(b(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 80..8F would be overlong, and F4 90..BF would lie above U+10FFFF.
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
    return left >= 4 && Continuation(b(1), lo, hi) && Continuation(b(2)) && Continuation(b(3)) ? 4 : 0;
  }
  return 0;
}

bool IsKept(const QString& s, qsizetype i) {
  const char16_t u = s[i].unicode();
  // A low surrogate after a high one is half of a character, not a kept byte.
  return u >= kFirstKept && u <= kLastKept && (i == 0 || !s[i - 1].isHighSurrogate());
}

std::filesystem::path NativePath(const QString& path) { return std::filesystem::path(PathBytes(path)); }

}  // namespace

QString PathFromBytes(std::string_view bytes) {
  QString out;
  out.reserve(qsizetype(bytes.size()));
  size_t run = 0;  // start of the valid run not yet appended
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = SequenceLength(bytes, i);
    if (n) {
      i += n;
      continue;
    }
    out += QString::fromUtf8(bytes.data() + run, qsizetype(i - run));
    // Only one byte is consumed, so the next may start a valid sequence: in 41 C4 42 the C4
    // becomes U+DCC4 and 42 is still read as "B".
    out += QChar(char16_t(kFirstKept + (static_cast<unsigned char>(bytes[i]) - 0x80)));
    run = ++i;
  }
  out += QString::fromUtf8(bytes.data() + run, qsizetype(bytes.size() - run));
  return out;
}

std::string PathBytes(const QString& path) {
  std::string out;
  qsizetype run = 0;
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (!IsKept(path, i)) continue;
    out += path.mid(run, i - run).toStdString();
    // U+DCC4 gives 0x44 + 0x80, the byte 0xC4 again.
    out.push_back(static_cast<char>(path[i].unicode() - kFirstKept + 0x80));
    run = i + 1;
  }
  out += path.mid(run).toStdString();
  return out;
}

QString ShownPath(const QString& path) {
  QString shown = path;
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (IsKept(path, i)) shown[i] = QChar::ReplacementCharacter;
  return shown;
}

bool PathLostUtf8(const QString& path) {
  for (qsizetype i = 0; i < path.size(); ++i)
    if (IsKept(path, i) || path[i] == QChar::ReplacementCharacter) return true;
  return false;
}

QString AbsolutePath(const QString& path) {
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  // The current folder's own name may hold invalid bytes, so Qt's version serves only when the
  // byte query fails.
  const QString folder = error ? QDir::currentPath() : PathFromBytes(here.string());
  return QDir::cleanPath(folder + QLatin1Char('/') + path);
}

bool PathIsFolder(const QString& path) {
  std::error_code error;
  // With the error argument, a failed query answers false instead of throwing.
  return std::filesystem::is_directory(NativePath(path), error);
}

bool PathIsFile(const QString& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(NativePath(path), error);
}

int WorkbooksNamedInBytes(const QString& folder) {
  int count = 0;
  // The plain conversion turns invalid bytes into U+FFFD while PathFromBytes keeps them, so the
  // two results differ only for names that are not UTF-8.
  for (const std::string& f : WorkbooksInFolder(PathBytes(folder), false))
    if (PathFromBytes(f) != QString::fromStdString(f)) ++count;
  return count;
}
