// libFuzzer target for the ZIP reader: opens the input as an archive, lists it, reads
// and extracts (to memory) every entry. What it read is written as a new archive (each
// entry stored and deflated in turn, with its comment, and the archive's comment), which
// must read back with the same names, comments and contents (tools/fuzz/round_trip.h).
// The input is also updated in place, as asset packages update theirs: every other entry
// removed by name and one added. The entries left must read as the same update without
// the removals leaves them, in the same order.
// An exception of the first reading is a clean refusal; a crash, a sanitizer report or a
// hang is a fault.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/utils/zip.h"
#include "lib/utils/zip_entry_removal.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

struct TEntry {
  std::string Name, Comment;
  TBytes Data;
};

struct TArchive {
  std::string Comment;
  std::vector<TEntry> Entries;
};

// The archive in AInput, with every entry that reads (the others are left out).
TArchive ReadArchive(TStream& AInput, bool AAllEntries) {
  TVantrelZipFile LZip;
  LZip.Open(AInput, zmRead);
  TArchive LArchive{LZip.Comment(), {}};
  for (int I = 0; I < LZip.FileCount(); ++I) {
    try {
      TEntry LEntry{LZip.FileName(I), LZip.FileComment(I), {}};
      (void)LZip.FileDateTime(I);
      TBytesStream LOut;
      LZip.Extract(I, LOut);
      LEntry.Data = LOut.Bytes();
      LEntry.Data.resize(size_t(LOut.Size()));
      LArchive.Entries.push_back(std::move(LEntry));
    } catch (const Exception&) {
      if (AAllEntries) throw;
    }
  }
  return LArchive;
}

// The records of an archive in order: each name, with its data when it reads, and where
// the bytes reading takes end (local header, name, extra field, data, data descriptor).
struct TRecord {
  std::string Name;
  std::optional<TBytes> Data;
  int64_t Offset = 0;
  int64_t End = 0;
};
using TRecords = std::vector<TRecord>;

TRecords ReadRecords(TStream& AArchive) {
  AArchive.SetPosition(0);
  TVantrelZipFile LZip;
  LZip.Open(AArchive, zmRead);
  TRecords LRecords;
  for (int I = 0; I < LZip.FileCount(); ++I) {
    const TZipHeader& LCentral = LZip.FileInfo(I);
    LRecords.push_back({LZip.FileName(I), std::nullopt, LCentral.LocalHeaderOffset, 0});
    try {
      std::unique_ptr<TStream> LEntry;
      TZipHeader LLocal;
      LZip.Read(I, LEntry, LLocal);
      LRecords.back().End = LRecords.back().Offset + 30 + LLocal.FileNameLength + LLocal.ExtraFieldLength +
                            int64_t(LCentral.CompressedSize) +
                            ((LLocal.Flag | LCentral.Flag) & ZipFlagDataDescriptor ? 16 : 0);
      TBytes LData;
      LZip.Read(I, LData);
      LRecords.back().Data = std::move(LData);
    } catch (const Exception&) {
    }
  }
  return LRecords;
}

void Update(TBytesStream& AArchive, const std::vector<std::string>& ARemove) {
  TVantrelZipFile LZip;
  LZip.Open(AArchive, zmReadWrite);
  for (const std::string& LName : ARemove) RemoveZipEntry(LZip, LName);
  LZip.Add(TBytes{'n', 'e', 'w'}, "vantrel-added", zcStored);
  LZip.Close();
}

std::string NameKey(std::string AName) {
  for (char& C : AName)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return AName;
}

void RemoveAndReadBack(const uint8_t* AData, size_t ASize) {
  const TBytes LInput(AData, AData + ASize);
  std::vector<std::string> LRemove;
  TRecords LExpected;
  TBytesStream LKept(LInput);
  try {
    const TRecords LBefore = ReadRecords(LKept);
    for (size_t I = 1; I < LBefore.size(); I += 2) LRemove.push_back(LBefore[I].Name);
    Update(LKept, {});
    LExpected = ReadRecords(LKept);
  } catch (const Exception&) {
    return;  // refused for update, or the update left what cannot be read: nothing to compare
  }
  // The added entry starts where the entries' data ended. What a record reads beyond that
  // (a broken one reaching into the directory) is no entry's to keep.
  const int64_t LDataEnd = LExpected.back().Offset;
  for (TRecord& LRecord : LExpected)
    if (LRecord.End > LDataEnd) LRecord.Data.reset();
  // Each removal takes the first record of its name (in any letter case) that is left.
  for (const std::string& LName : LRemove)
    for (size_t I = 0; I + 1 < LExpected.size(); ++I)
      if (NameKey(LExpected[I].Name) == NameKey(LName)) {
        LExpected.erase(LExpected.begin() + std::ptrdiff_t(I));
        break;
      }
  fuzz::ReadBack("ZIP archive updated in place", [&] {
    TBytesStream LTaken(LInput);
    Update(LTaken, LRemove);
    const TRecords LBack = ReadRecords(LTaken);
    fuzz::Check(LBack.size() == LExpected.size(), "ZIP archive updated in place", "wrong entries removed");
    for (size_t I = 0; I < LBack.size(); ++I) {
      fuzz::SameAgain("ZIP entry name after removals", LExpected[I].Name, LBack[I].Name);
      if (LExpected[I].Data)
        fuzz::Check(LBack[I].Data == LExpected[I].Data, "ZIP entry after removals", "contents changed");
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  RemoveAndReadBack(AData, ASize);
  TArchive LRead;
  try {
    TPointerStream LInput(AData, int64_t(ASize));
    LRead = ReadArchive(LInput, false);
  } catch (const Exception&) {
    return 0;
  }
  TBytesStream LWritten;
  try {
    TVantrelZipFile LZip;
    LZip.Open(LWritten, zmWrite);
    for (size_t I = 0; I < LRead.Entries.size(); ++I) {
      LZip.Add(LRead.Entries[I].Data, LRead.Entries[I].Name, I % 2 ? zcDeflate : zcStored);
      LZip.SetFileComment(int(I), LRead.Entries[I].Comment);
    }
    LZip.SetComment(LRead.Comment);
    LZip.Close();
  } catch (const Exception&) {
    return 0;  // a name or comment the writer refuses: nothing written, nothing to read back
  }
  fuzz::ReadBack("ZIP archive", [&] {
    LWritten.SetPosition(0);
    const TArchive LBack = ReadArchive(LWritten, true);
    fuzz::SameAgain("ZIP archive comment", LRead.Comment, LBack.Comment);
    fuzz::Check(LBack.Entries.size() == LRead.Entries.size(), "ZIP archive", "entries lost");
    for (size_t I = 0; I < LBack.Entries.size(); ++I) {
      fuzz::SameAgain("ZIP entry name", LRead.Entries[I].Name, LBack.Entries[I].Name);
      fuzz::SameAgain("ZIP entry comment", LRead.Entries[I].Comment, LBack.Entries[I].Comment);
      fuzz::Check(LRead.Entries[I].Data == LBack.Entries[I].Data, "ZIP entry", "contents changed");
    }
  });
  return 0;
}
