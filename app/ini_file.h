// A small INI file: sections in brackets, key=value lines, ';' comments.
// Lookups ignore the letter case of section and key names, as the Windows
// profile functions do. Writing a key rewrites only that key's line (or
// adds one) and keeps every other line and its line ending as it was; the
// file is replaced as a whole, never left cut. The file may be 8-bit text,
// UTF-8 with a byte-order mark or UTF-16 with one (as editors save it) or
// without one (told by the NUL bytes of its first line); it is written back
// in its own encoding, its other lines byte for byte.
#pragma once

#include <optional>
#include <string>
#include <vector>

class TIniFile {
 public:
  // A missing or unreadable file reads as empty: every key takes its default.
  explicit TIniFile(std::string path);

  const std::string& Path() const { return path_; }

  // The text after '=' with surrounding blanks removed (at most 2047 bytes),
  // or nothing when the section or key is missing.
  std::optional<std::string> Find(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // Updates the key in place or adds it at the end of its section (creating
  // the section and the file when missing), then saves the whole file.
  // Raises EXLSError "Unable to write to <path>: <reason>" when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);

  // The same without saving, for several keys saved at once by Save.
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  // Replaces the file atomically (through a link, keeping the file's mode).
  // Raises EXLSError "Unable to write to <path>: <reason>" on failure.
  void Save() const;

 public:
  enum TEncoding { enBytes, enUtf8Mark, enUtf16LE, enUtf16BE };

 private:
  struct TLine {
    std::string text;  // without the line end (UTF-8 from a UTF-16 file)
    std::string end;   // "\r\n", "\n" or "" (last line without one)
    std::string raw;   // the line as the file holds it, end included
    bool changed = false;
  };
  // The text in the file's encoding.
  std::string Encode(const std::string& text) const;
  // Index of the section's header line, or -1.
  long FindSection(const std::string& section) const;
  // Index of the key's line within the section starting after header, or -1.
  long FindKey(long header, const std::string& key) const;

  std::string path_;
  TEncoding encoding_ = enBytes;
  bool marked_ = true;  // UTF-16: the file starts with a byte-order mark
  std::vector<TLine> lines_;
};

// Integer value syntax of the settings file: "0x"/"0X" followed by hex digits
// (only when the text is longer than 2 characters), '$' followed by hex digits,
// or a decimal integer with an optional sign. Hexadecimal values of up to 32
// bits are taken as their 32-bit two's complement. Anything else, including
// a decimal value outside the 32-bit range, gives nothing.
std::optional<int32_t> ParseIniInteger(const std::string& text);
