// File names, folders and files, URL coding, GUIDs and the shared random number
// generator. Paths read from files or typed by users may use "/" or "\"; the
// engine writes "/".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/time.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// File names.

inline constexpr char PathDelim = '/';

bool IsPathDelimiter(char C);
// "dir\sub/name.ext" -> "name.ext".
std::string ExtractFileName(std::string_view APath);
// Folder part with its trailing delimiter ("dir/sub/"), "" when there is none.
std::string ExtractFilePath(std::string_view APath);
// Folder part without the trailing delimiter (a root keeps its delimiter).
std::string ExtractFileDir(std::string_view APath);
// ".ext" including the dot, "" when the name has none.
std::string ExtractFileExt(std::string_view APath);
// Replaces (or adds) the extension; AExtension includes its dot, "" removes it.
std::string ChangeFileExt(std::string_view APath, std::string_view AExtension);
std::string IncludeTrailingPathDelimiter(std::string_view APath);
std::string ExcludeTrailingPathDelimiter(std::string_view APath);
// Not rooted at "/", "\" or a drive ("C:").
bool IsRelativePath(std::string_view APath);

// ---------------------------------------------------------------------------
// Files and folders.

// An existing file that is not a folder; links are followed (a dangling link is false).
bool FileExists(const std::string& AFileName);
bool DirectoryExists(const std::string& ADirectory);
// Creates the folder and its missing parents; false when that fails. An empty
// name raises EInOutError.
bool ForceDirectories(const std::string& ADirectory);
bool DeleteFile(const std::string& AFileName);

// Windows file-attribute bits, as archives store them.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
// Attributes of a file or folder: read-only without write permission for the
// owner, hidden for a name starting with ".", directory, archive for files; -1
// when it does not exist.
int FileGetAttr(const std::string& AFileName);
// Applies faReadOnly (removes or restores the write permissions); other bits
// have no Linux meaning and are ignored. False when the file is missing.
bool FileSetAttr(const std::string& AFileName, int AAttributes);

// Last-write time in local time; false when the file is missing.
bool FileGetLastWriteTime(const std::string& AFileName, TDateTime& ATime);
bool FileSetLastWriteTime(const std::string& AFileName, TDateTime ATime);
// Creation time where the file system records it, else the last-write time.
bool FileGetCreationTime(const std::string& AFileName, TDateTime& ATime);

// File-name masks with "*" and "?", ignoring case (linguistic rules); an empty
// mask matches everything.
bool MatchesMask(std::string_view AFileName, std::string_view AMask);
// Files (not folders) below APath whose names match AMask, with APath prefixed,
// sorted by path so every machine lists them alike; ARecursive walks subfolders.
std::vector<std::string> GetFiles(const std::string& APath, std::string_view AMask = "*",
                                  bool ARecursive = true);

// Well-known folders and path helpers.
struct TPath {
  static std::string Combine(std::string_view APath1, std::string_view APath2);
  static std::string GetFileName(std::string_view APath) { return ExtractFileName(APath); }
  static std::string GetFileNameWithoutExtension(std::string_view APath);
  static std::string GetExtension(std::string_view APath) { return ExtractFileExt(APath); }
  static std::string GetDirectoryName(std::string_view APath) { return ExtractFileDir(APath); }
  static bool IsRelativePath(std::string_view APath) { return vantrel::IsRelativePath(APath); }
  // An 8.3 name of random lower-case letters and digits ("k3x9q0ab.f2z").
  static std::string GetRandomFileName();
  // $HOME (else the user database entry).
  static std::string GetHomePath();
  // The XDG documents / download folders, else "Documents" / "Downloads" in home.
  static std::string GetDocumentsPath();
  static std::string GetDownloadsPath();
  // Data shared by the engine's programs: $XDG_DATA_HOME, else ~/.local/share.
  static std::string GetPublicPath();
  static std::string GetSharedDocumentsPath() { return GetPublicPath(); }
  static std::string GetSharedDownloadsPath() { return GetDownloadsPath(); }
  // The folder of the running program.
  static std::string GetLibraryPath();
  static std::string GetTempPath();
};

// ---------------------------------------------------------------------------
// URL coding of form values: A-Z a-z 0-9 and @ ! $ ' ( ) * - . _ stay, a blank
// becomes "+", every other byte of the UTF-8 text becomes "%XX" (upper-case hex).
// Decoding reverses it and raises EConvertError on a bad "%" sequence.

struct TURLEncoding {
  static std::string Encode(std::string_view AText);
  static std::string Decode(std::string_view AText);
};

// ---------------------------------------------------------------------------
// GUIDs, as text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};

  // A random (version 4) GUID from the system's entropy source.
  static TGUID NewGuid();
  static TGUID Empty() { return {}; }
  // Parses the braced form (either letter case); bad text raises EConvertError.
  static TGUID Create(std::string_view AText);
  static bool TryCreate(std::string_view AText, TGUID& AGuid);
  std::string ToString() const;
  bool IsEmpty() const { return *this == TGUID(); }
  bool operator==(const TGUID&) const = default;
};

// ---------------------------------------------------------------------------
// The shared pseudo-random generator (thread-safe). It starts from a fixed seed,
// so runs repeat until Randomize or RandSeed is called.

// [0, ARange); 0 when ARange <= 0.
int32_t Random(int32_t ARange);
// [0, 1).
double Random();
// [AFrom, ATo), or [ATo, AFrom) when AFrom > ATo; AFrom when they are equal.
int32_t RandomRange(int32_t AFrom, int32_t ATo);
void Randomize();
void RandSeed(uint64_t ASeed);

}  // namespace vantrel
