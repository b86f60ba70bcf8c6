// File names as the window keeps them. Linux takes any bytes for a name, and
// archives unpacked from Chinese Windows hold names in GBK, which are no
// valid UTF-8. Such a name cannot go through QString's UTF-8 conversions
// (each invalid byte would become U+FFFD and the file could not be opened),
// so the window keeps each byte of an invalid sequence as the lone low
// surrogate U+DC80 + (byte - 0x80), which no valid name holds, and turns the
// string back into the very bytes to open the file. Shown, those bytes read
// as U+FFFD.
#pragma once

#include <QString>
#include <string>
#include <string_view>

// The name's bytes as a QString: valid UTF-8 decoded, other bytes kept.
QString PathFromBytes(std::string_view bytes);
// The bytes the name was made of (valid text as UTF-8).
std::string PathBytes(const QString& path);
// The name as shown: kept bytes as U+FFFD.
QString ShownPath(const QString& path);
// Whether the name holds kept bytes, or a U+FFFD (a name already decoded
// elsewhere, whose bytes are lost).
bool PathLostUtf8(const QString& path);
// The absolute, cleaned form of path (relative to the current folder),
// without going through a conversion that would lose kept bytes.
QString AbsolutePath(const QString& path);
// Whether the name is a folder / a file, asked by its bytes.
bool PathIsFolder(const QString& path);
bool PathIsFile(const QString& path);
// The workbooks directly in folder whose names are no UTF-8: the file
// dialog lists none of them.
int WorkbooksNamedInBytes(const QString& folder);
