// File names, files, URL coding, GUIDs and random numbers.
#include "platform/rtl/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// File names.

namespace {

// Index just past the last delimiter (0 when there is none).
size_t NameStart(std::string_view APath) {
  const size_t P = APath.find_last_of("/\\");
  return P == std::string_view::npos ? 0 : P + 1;
}

// Index of the extension's dot in the file name, npos when there is none.
size_t ExtensionDot(std::string_view APath) {
  // A dot before the name start belongs to a folder, so "a.b/c" has no extension (dot at 1, name
  // starts at 4). A name such as ".bashrc" has its dot at the name start, so the whole name counts
  // as the extension.
  const size_t P = APath.rfind('.');
  return P == std::string_view::npos || P < NameStart(APath) ? std::string_view::npos : P;
}

// An unset variable and one set to an empty string both give ADefault.
std::string EnvOr(const char* AName, const std::string& ADefault) {
  const char* LValue = std::getenv(AName);
  return LValue && *LValue ? std::string(LValue) : ADefault;
}

// Returns -1 for anything but a hex digit of either case; Decode and TryCreate reject on that
// value.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Shared by Encode and ToString, so both write upper-case hex.
constexpr char UpperHexDigits[] = "0123456789ABCDEF";

}  // namespace

bool IsPathDelimiter(char C) { return C == '/' || C == '\\'; }

std::string ExtractFileName(std::string_view APath) { return std::string(APath.substr(NameStart(APath))); }

std::string ExtractFilePath(std::string_view APath) { return std::string(APath.substr(0, NameStart(APath))); }

// "dir/a" has its name at 4, so the result is "dir". "/etc" has its name at 1, which is kept, so
// the result is "/". A bare "a" gives "".
std::string ExtractFileDir(std::string_view APath) {
  size_t N = NameStart(APath);
  if (N > 1) --N;  // drop the delimiter, but keep a lone root "/"
  return std::string(APath.substr(0, N));
}

std::string ExtractFileExt(std::string_view APath) {
  const size_t P = ExtensionDot(APath);
  return P == std::string_view::npos ? std::string() : std::string(APath.substr(P));
}

std::string ChangeFileExt(std::string_view APath, std::string_view AExtension) {
  const size_t P = ExtensionDot(APath);
  // "a.txt" with ".bak" gives "a.bak". A name without a dot gets AExtension appended. An empty
  // AExtension strips the extension.
  return std::string(APath.substr(0, P == std::string_view::npos ? APath.size() : P)) + std::string(AExtension);
}

std::string IncludeTrailingPathDelimiter(std::string_view APath) {
  std::string LResult(APath);
  // An empty path becomes "/" on its own.
  if (LResult.empty() || !IsPathDelimiter(LResult.back())) LResult += PathDelim;
  return LResult;
}

std::string ExcludeTrailingPathDelimiter(std::string_view APath) {
  std::string LResult(APath);
  // The size check keeps a lone "/" (or "\") as it is, so a root is never emptied.
  if (LResult.size() > 1 && IsPathDelimiter(LResult.back())) LResult.pop_back();
  return LResult;
}

bool IsRelativePath(std::string_view APath) {
  if (!APath.empty() && IsPathDelimiter(APath[0])) return false;
  // Both "/x" and "C:x" count as rooted; the drive letter is tested by ASCII range only.
  const bool LDrive = APath.size() >= 2 && APath[1] == ':' &&
                      ((APath[0] >= 'A' && APath[0] <= 'Z') || (APath[0] >= 'a' && APath[0] <= 'z'));
  return !LDrive;
}

// ---------------------------------------------------------------------------
// Files and folders.

bool FileExists(const std::string& AFileName) {
  std::error_code E;
  // Uses the error_code overload, so a missing or unreadable path gives false instead of throwing.
  // The status follows links.
  const fs::file_status S = fs::status(AFileName, E);
  return !E && fs::exists(S) && !fs::is_directory(S);
}

bool DirectoryExists(const std::string& ADirectory) {
  std::error_code E;
  return fs::is_directory(ADirectory, E);
}

bool ForceDirectories(const std::string& ADirectory) {
  if (ADirectory.empty()) throw EInOutError("Cannot create directory with an empty name");
  std::error_code E;
  // create_directories reports no error when the folder already exists, so the DirectoryExists
  // check turns "already there" into true. It also turns a path held by a plain file into false.
  fs::create_directories(ExcludeTrailingPathDelimiter(ADirectory), E);
  return !E && DirectoryExists(ADirectory);
}

bool DeleteFile(const std::string& AFileName) {
  std::error_code E;
  // Refuses folders, because fs::remove would also delete an empty directory.
  return !DirectoryExists(AFileName) && fs::remove(AFileName, E) && !E;
}

int FileGetAttr(const std::string& AFileName) {
  struct stat LStat;
  // stat follows links, so the attributes are those of the target.
  if (stat(AFileName.c_str(), &LStat) != 0) return -1;
  int LAttributes = S_ISDIR(LStat.st_mode) ? faDirectory : faArchive;
  if (!(LStat.st_mode & S_IWUSR)) LAttributes |= faReadOnly;
  // The trailing delimiter is dropped first so that "dir/.cache/" still yields ".cache" and is
  // marked hidden. "." is too short and ".." is excluded, so neither is hidden.
  const std::string LName = ExtractFileName(ExcludeTrailingPathDelimiter(AFileName));
  if (LName.size() > 1 && LName[0] == '.' && LName != "..") LAttributes |= faHidden;
  return LAttributes;
}

bool FileSetAttr(const std::string& AFileName, int AAttributes) {
  struct stat LStat;
  if (stat(AFileName.c_str(), &LStat) != 0) return false;
  // Only the permission bits, including setuid, setgid and sticky, are kept, because chmod takes
  // nothing else.
  mode_t LMode = LStat.st_mode & 07777;
  // Read-only clears the write bit for owner, group and others. Clearing faReadOnly restores only
  // the owner's bit.
  if (AAttributes & faReadOnly)
    LMode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    LMode |= S_IWUSR;
  return chmod(AFileName.c_str(), LMode) == 0;
}

namespace {

TDateTime LocalFromTimespec(const timespec& ATime) {
  // Nanoseconds are cut to whole milliseconds before they are turned into a fraction of a day.
  return UnixToDateTime(ATime.tv_sec, false) + (ATime.tv_nsec / 1000000) / MSecsPerDay;
}

}  // namespace

bool FileGetLastWriteTime(const std::string& AFileName, TDateTime& ATime) {
  struct stat LStat;
  if (stat(AFileName.c_str(), &LStat) != 0) return false;
  ATime = LocalFromTimespec(LStat.st_mtim);
  return true;
}

bool FileSetLastWriteTime(const std::string& AFileName, TDateTime ATime) {
  timespec LTimes[2];
  // With UTIME_OMIT the kernel ignores tv_sec of this entry, so that field may stay unset.
  LTimes[0].tv_nsec = UTIME_OMIT;  // access time stays
  LTimes[1].tv_sec = DateTimeToUnix(ATime, false);
  // The sub-second part of the new write time is always zero.
  LTimes[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, AFileName.c_str(), LTimes, 0) == 0;
}

bool FileGetCreationTime(const std::string& AFileName, TDateTime& ATime) {
  struct statx LStat;
  // Not every file system supplies a birth time, so both are asked for and stx_mask tells which
  // ones came back.
  if (statx(AT_FDCWD, AFileName.c_str(), 0, STATX_BTIME | STATX_MTIME, &LStat) != 0) return false;
  const statx_timestamp& T = (LStat.stx_mask & STATX_BTIME) ? LStat.stx_btime : LStat.stx_mtime;
  ATime = LocalFromTimespec(timespec{static_cast<time_t>(T.tv_sec), static_cast<long>(T.tv_nsec)});
  return true;
}

namespace {

// "*" and "?" matching with one backtrack point: O(name x mask) at worst, so a
// mask full of stars cannot blow up.
bool MatchFrom(std::u32string_view AName, std::u32string_view AMask) {
  // N and M walk the name and the mask. LStarMask and LStarName record where to retry after the
  // last "*": the mask position just past it, and the name position it has swallowed up to.
  size_t N = 0, M = 0;
  size_t LStarMask = std::u32string_view::npos, LStarName = 0;
  while (N < AName.size()) {
    if (M < AMask.size() && AMask[M] == U'*') {
      LStarMask = ++M;
      LStarName = N;
    } else if (M < AMask.size() && (AMask[M] == U'?' || AMask[M] == AName[N])) {
      ++N;
      ++M;
    } else if (LStarMask != std::u32string_view::npos) {
      // Backtracking lets the last "*" swallow one more name character and retries from just after
      // it. Earlier stars never need revisiting.
      M = LStarMask;
      N = ++LStarName;
    } else {
      return false;
    }
  }
  while (M < AMask.size() && AMask[M] == U'*') ++M;
  return M == AMask.size();
}

std::u32string UpperCodePoints(std::string_view AText) {
  // The text is upper-cased before decoding so case is ignored. Splitting into code points makes
  // "?" stand for one character, not one UTF-8 byte. The loop has no increment of its own and
  // relies on NextCodePoint advancing I.
  const std::string LUpper = AnsiUpperCase(AText);
  std::u32string LResult;
  for (size_t I = 0; I < LUpper.size();) LResult += NextCodePoint(LUpper, I);
  return LResult;
}

}  // namespace

bool MatchesMask(std::string_view AFileName, std::string_view AMask) {
  if (AMask.empty()) return true;
  return MatchFrom(UpperCodePoints(AFileName), UpperCodePoints(AMask));
}

std::vector<std::string> GetFiles(const std::string& APath, std::string_view AMask, bool ARecursive) {
  std::vector<std::string> LResult;
  std::error_code E;
  // Each entry is checked with its own error code, so an entry that cannot be inspected is skipped
  // instead of ending the walk. is_regular_file follows links.
  auto Visit = [&](const fs::directory_entry& AEntry) {
    std::error_code LError;
    if (AEntry.is_regular_file(LError) && MatchesMask(AEntry.path().filename().string(), AMask))
      LResult.push_back(AEntry.path().string());
  };
  if (ARecursive) {
    // Folders that deny access are skipped. Any other error stops the walk but keeps what was
    // already collected.
    for (fs::recursive_directory_iterator I(APath, fs::directory_options::skip_permission_denied, E), LEnd;
         !E && I != LEnd; I.increment(E))
      Visit(*I);
  } else {
    for (fs::directory_iterator I(APath, E), LEnd; !E && I != LEnd; I.increment(E)) Visit(*I);
  }
  // Directory iteration order depends on the file system, so the list is sorted.
  std::sort(LResult.begin(), LResult.end());
  return LResult;
}

std::string TPath::Combine(std::string_view APath1, std::string_view APath2) {
  // An empty first part or an absolute second part returns APath2 as it is: ("a", "/b") gives
  // "/b", while ("a", "b") gives "a/b".
  if (APath1.empty() || !IsRelativePath(APath2)) return std::string(APath2);
  if (APath2.empty()) return std::string(APath1);
  return IncludeTrailingPathDelimiter(APath1) + std::string(APath2);
}

std::string TPath::GetFileNameWithoutExtension(std::string_view APath) {
  return ChangeFileExt(ExtractFileName(APath), "");
}

std::string TPath::GetRandomFileName() {
  static constexpr char LAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device LSource;
  std::string LResult;
  // Eleven characters with a dot inserted before the ninth give the 8.3 shape. "% 36" leaves a
  // slight bias toward the first letters.
  for (int I = 0; I < 11; ++I) {
    if (I == 8) LResult += '.';
    LResult += LAlphabet[LSource() % 36];
  }
  return LResult;
}

std::string TPath::GetHomePath() {
  // Tries $HOME first, then the password entry for the real user id, then the temp folder.
  if (const char* H = std::getenv("HOME"); H && *H) return H;
  if (const passwd* P = getpwuid(getuid()); P && P->pw_dir) return P->pw_dir;
  return GetTempPath();
}

std::string TPath::GetDocumentsPath() { return EnvOr("XDG_DOCUMENTS_DIR", Combine(GetHomePath(), "Documents")); }
std::string TPath::GetDownloadsPath() { return EnvOr("XDG_DOWNLOAD_DIR", Combine(GetHomePath(), "Downloads")); }
std::string TPath::GetPublicPath() { return EnvOr("XDG_DATA_HOME", Combine(GetHomePath(), ".local/share")); }

std::string TPath::GetLibraryPath() {
  std::error_code E;
  // On Linux, /proc/self/exe links to the running executable. If it cannot be read, the current
  // working folder is used.
  const fs::path LExe = fs::read_symlink("/proc/self/exe", E);
  return E ? fs::current_path().string() : LExe.parent_path().string();
}

std::string TPath::GetTempPath() {
  std::error_code E;
  // Uses the error_code overload; on failure "/tmp" is returned.
  const fs::path LTemp = fs::temp_directory_path(E);
  return E ? std::string("/tmp") : LTemp.string();
}

// ---------------------------------------------------------------------------
// URL coding.

std::string TURLEncoding::Encode(std::string_view AText) {
  std::string LResult;
  LResult.reserve(AText.size());
  for (char C : AText) {
    // Bytes of multi-byte UTF-8 characters are never in the kept set, so each is escaped on its
    // own. "/" (0x2F) becomes "%2F".
    const bool LKeep = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
                       std::string_view("@!$'()*-._").find(C) != std::string_view::npos;
    if (LKeep) {
      LResult += C;
    } else if (C == ' ') {
      LResult += '+';
    } else {
      // Converting to uint8_t first makes bytes at or above 0x80 index the table with 8..15 rather
      // than with a negative value.
      const auto B = static_cast<uint8_t>(C);
      LResult += '%';
      LResult += UpperHexDigits[B >> 4];
      LResult += UpperHexDigits[B & 15];
    }
  }
  return LResult;
}

std::string TURLEncoding::Decode(std::string_view AText) {
  std::string LResult;
  LResult.reserve(AText.size());
  for (size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    if (C == '+') {
      LResult += ' ';
    } else if (C == '%') {
      // Each hex digit is bounds-checked, so "%4" at the end of the text raises instead of reading
      // past it. The message shows up to three characters from the "%" and its 1-based position.
      const int H = I + 1 < AText.size() ? HexValue(AText[I + 1]) : -1;
      const int L = I + 2 < AText.size() ? HexValue(AText[I + 2]) : -1;
      if (H < 0 || L < 0)
        throw EConvertError(Format(SInvalidURLEncoding, AText.substr(I, 3), static_cast<int64_t>(I + 1)));
      LResult += static_cast<char>(H * 16 + L);
      I += 2;
    } else {
      LResult += C;
    }
  }
  return LResult;
}

// ---------------------------------------------------------------------------
// GUIDs.

TGUID TGUID::NewGuid() {
  std::random_device LSource;
  std::array<uint8_t, 16> B;
  // Four 32-bit draws fill the 16 bytes, lowest byte of each draw first.
  for (size_t I = 0; I < B.size(); I += 4) {
    const uint32_t R = LSource();
    for (int J = 0; J < 4; ++J) B[I + J] = static_cast<uint8_t>(R >> (8 * J));
  }
  TGUID G;
  G.D1 = (uint32_t(B[0]) << 24) | (uint32_t(B[1]) << 16) | (uint32_t(B[2]) << 8) | B[3];
  G.D2 = static_cast<uint16_t>((B[4] << 8) | B[5]);
  // Keeps 12 random bits and sets the high nibble of D3 to 4.
  G.D3 = static_cast<uint16_t>(((B[6] << 8) | B[7]) & 0x0FFF) | 0x4000;  // version 4
  for (int I = 0; I < 8; ++I) G.D4[I] = B[8 + I];
  // The top two bits of D4[0] become binary 10.
  G.D4[0] = (G.D4[0] & 0x3F) | 0x80;  // RFC 4122 variant
  return G;
}

std::string TGUID::ToString() const {
  std::string LHex;
  // Writes ADigits nibbles, most significant first; D4 bytes go through it with 2 digits each.
  auto Put = [&](uint64_t AValue, int ADigits) {
    for (int I = ADigits - 1; I >= 0; --I) LHex += UpperHexDigits[(AValue >> (4 * I)) & 15];
  };
  LHex += '{';
  Put(D1, 8);
  LHex += '-';
  Put(D2, 4);
  LHex += '-';
  Put(D3, 4);
  LHex += '-';
  Put(D4[0], 2);
  Put(D4[1], 2);
  LHex += '-';
  for (int I = 2; I < 8; ++I) Put(D4[I], 2);
  return LHex + '}';
}

bool TGUID::TryCreate(std::string_view AText, TGUID& AGuid) {
  // Each "X" must be a hex digit of either case and every other character must equal the template,
  // so exactly 32 nibbles are collected.
  static constexpr std::string_view LShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (AText.size() != LShape.size()) return false;
  uint8_t LNibbles[32];
  int N = 0;
  for (size_t I = 0; I < LShape.size(); ++I) {
    if (LShape[I] != 'X') {
      if (AText[I] != LShape[I]) return false;
      continue;
    }
    const int V = HexValue(AText[I]);
    if (V < 0) return false;
    LNibbles[N++] = static_cast<uint8_t>(V);
  }
  auto Take = [&](int AFrom, int ACount) {
    uint64_t V = 0;
    for (int I = 0; I < ACount; ++I) V = (V << 4) | LNibbles[AFrom + I];
    return V;
  };
  // Nibbles 0-7 form D1, 8-11 D2, 12-15 D3, and 16-31 form the eight D4 bytes in pairs.
  AGuid.D1 = static_cast<uint32_t>(Take(0, 8));
  AGuid.D2 = static_cast<uint16_t>(Take(8, 4));
  AGuid.D3 = static_cast<uint16_t>(Take(12, 4));
  for (int I = 0; I < 8; ++I) AGuid.D4[I] = static_cast<uint8_t>(Take(16 + 2 * I, 2));
  return true;
}

TGUID TGUID::Create(std::string_view AText) {
  TGUID G;
  if (!TryCreate(AText, G)) throw EConvertError(Format(SInvalidGUID, AText));
  return G;
}

// ---------------------------------------------------------------------------
// Random numbers.

namespace {

struct TRandomState {
  std::mutex Lock;
  // A fixed seed of 0 makes the sequence repeat from run to run until RandSeed is called.
  std::mt19937_64 Engine{0};
};

TRandomState& RandomState() {
  // A function-local static is built on first use, once, even with concurrent callers.
  static TRandomState LState;
  return LState;
}

uint64_t NextRandom() {
  TRandomState& S = RandomState();
  // A single lock guards every draw and every reseed, because the engine is not safe to share.
  std::lock_guard LGuard(S.Lock);
  return S.Engine();
}

}  // namespace

// The top 32 bits form a fraction of 2^32 scaled by the range: with ARange 10 and top bits
// 0x80000000, (2^31 × 10) >> 32 = 5. The largest top value still gives ARange - 1.
int32_t Random(int32_t ARange) {
  if (ARange <= 0) return 0;
  // The top 32 bits scaled by the range (bias below 2^-32 per value).
  return static_cast<int32_t>(((NextRandom() >> 32) * static_cast<uint64_t>(ARange)) >> 32);
}

// The top 53 bits fill a double's mantissa exactly; multiplying by 2^-53 gives [0, 1) in steps of
// 2^-53.
double Random() { return static_cast<double>(NextRandom() >> 11) * 0x1.0p-53; }

int32_t RandomRange(int32_t AFrom, int32_t ATo) {
  // Reversed bounds are swapped, so RandomRange(5, 2) draws from [2, 5).
  if (AFrom > ATo) std::swap(AFrom, ATo);
  // The span is computed in 64 bits: INT32_MIN to INT32_MAX gives 2^32 - 1, which would overflow
  // int32.
  const int64_t LSpan = int64_t(ATo) - AFrom;
  if (LSpan == 0) return AFrom;
  const uint64_t LOffset = ((NextRandom() >> 32) * static_cast<uint64_t>(LSpan)) >> 32;
  return static_cast<int32_t>(AFrom + static_cast<int64_t>(LOffset));
}

void Randomize() {
  std::random_device LSource;
  // Two 32-bit draws form the 64-bit seed.
  RandSeed((uint64_t(LSource()) << 32) | LSource());
}

void RandSeed(uint64_t ASeed) {
  TRandomState& S = RandomState();
  std::lock_guard LGuard(S.Lock);
  S.Engine.seed(ASeed);
}

}  // namespace vantrel
