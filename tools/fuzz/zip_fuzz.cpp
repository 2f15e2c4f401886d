// libFuzzer target for the ZIP reader: opens the input as an archive, lists it, reads
// and extracts (to memory) every entry. What it read is written as a new archive (each
// entry stored and deflated in turn, with its comment, and the archive's comment), which
// must read back with the same names, comments and contents (tools/fuzz/round_trip.h).
// An exception of the first reading is a clean refusal; a crash, a sanitizer report or a
// hang is a fault.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/utils/zip.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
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
