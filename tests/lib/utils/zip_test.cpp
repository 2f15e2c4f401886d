#include "lib/utils/zip.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "lib/utils/utils_units.h"
#include "lib/utils/zip_entry_removal.h"
#include "platform/rtl/units.h"
#include "platform/rtl/zlib_streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TBytes Pattern(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  TBytes v(n);
  for (auto& b : v) b = uint8_t("abcdefgh"[rng() % 8]);
  return v;
}

TBytes FileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(f), {});
}

std::string ZipError(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

bool HaveTool(const std::string& ATool) { return std::system(("command -v " + ATool + " >/dev/null 2>&1").c_str()) == 0; }

std::string RunCommand(const std::string& ACommand, int* AStatus = nullptr) {
  std::string out;
  FILE* p = popen((ACommand + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (AStatus) *AStatus = status;
  return out;
}

// An archive in memory with the given entries.
TBytes MakeArchive(const std::vector<std::pair<std::string, TBytes>>& AEntries, TZipCompression AMethod = zcDeflate) {
  TBytesStream s;
  TVantrelZipFile zip;
  zip.Open(s, zmWrite);
  for (const auto& [name, data] : AEntries) zip.Add(data, name, AMethod);
  zip.Close();
  return s.Bytes();
}

// Reads every entry of the archive in AStream and compares it with AExpected (name, data).
void ExpectEntries(TBytesStream& AStream, const std::vector<std::pair<std::string, TBytes>>& AExpected) {
  AStream.SetPosition(0);
  TVantrelZipFile zip;
  zip.Open(AStream, zmRead);
  ASSERT_EQ(zip.FileCount(), int(AExpected.size()));
  for (const auto& entry : AExpected) {
    TBytes back;
    EXPECT_EQ(ZipError([&] { zip.Read(entry.first, back); }), "no error") << entry.first;
    EXPECT_EQ(back, entry.second) << entry.first;
  }
}

TEST(Zip, WriteAndReadBackEveryMethodAndSize) {
  const std::vector<std::pair<std::string, TBytes>> entries = {
      {"empty.txt", {}}, {"small.bin", Pattern(10)}, {"dir/big.bin", Pattern(3 * 1024 * 1024 + 5)}, {"Grüße.txt", Pattern(100, 2)}};
  for (TZipCompression method : {zcStored, zcDeflate}) {
    TBytesStream s(MakeArchive(entries, method));
    TVantrelZipFile zip;
    zip.Open(s, zmRead);
    ASSERT_EQ(zip.FileCount(), 4);
    EXPECT_TRUE(zip.UTF8Support());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(zip.FileName(int(i)), entries[i].first);
      EXPECT_EQ(zip.FileInfo(int(i)).Flag, ZipFlagUTF8);
      EXPECT_EQ(zip.FileInfo(int(i)).CompressionMethod, method);
      TBytes back;
      zip.Read(entries[i].first, back);
      EXPECT_EQ(back, entries[i].second) << entries[i].first;
      TBytesStream out;
      out.WriteBuffer("x", 1);
      zip.Extract(int(i), out);  // appends at the stream's position
      EXPECT_EQ(out.Size(), int64_t(entries[i].second.size()) + 1);
    }
  }
}

TEST(Zip, LocalCentralAndEndRecordLayout) {
  TBytesStream s;
  TVantrelZipFile zip;
  zip.Open(s, zmReadWrite);  // an empty stream: a new archive
  EXPECT_EQ(zip.FileCount(), 0);
  zip.Add(TBytes{'h', 'i'}, "a.txt", zcStored);
  zip.Close();
  const TBytes b = s.Bytes();
  auto u16 = [&](size_t at) { return uint32_t(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  const uint32_t crc = crc32(0, "hi", 2);
  // Local header at 0.
  EXPECT_EQ(u32(0), 0x04034B50u);
  EXPECT_EQ(u16(4), 20u);
  EXPECT_EQ(u16(6), 0x0800u);
  EXPECT_EQ(u16(8), 0u);
  EXPECT_EQ(u32(14), crc);
  EXPECT_EQ(u32(18), 2u);
  EXPECT_EQ(u32(22), 2u);
  EXPECT_EQ(u16(26), 5u);
  EXPECT_EQ(std::string(b.begin() + 30, b.begin() + 35), "a.txt");
  EXPECT_EQ(std::string(b.begin() + 35, b.begin() + 37), "hi");
  // Central header at 37, end record after it.
  EXPECT_EQ(u32(37), 0x02014B50u);
  EXPECT_EQ(u16(37 + 4), 20u);
  EXPECT_EQ(u32(37 + 16), crc);
  EXPECT_EQ(u32(37 + 42), 0u);  // local header offset
  const size_t end = 37 + 46 + 5;
  EXPECT_EQ(u32(end), 0x06054B50u);
  EXPECT_EQ(u16(end + 8), 1u);
  EXPECT_EQ(u16(end + 10), 1u);
  EXPECT_EQ(u32(end + 12), 51u);
  EXPECT_EQ(u32(end + 16), 37u);
  EXPECT_EQ(b.size(), end + 22);
}

TEST(Zip, LookupModesAndMessages) {
  TBytesStream s(MakeArchive({{"model/a.dae", Pattern(5)}, {"b.txt", Pattern(3)}}));
  TVantrelZipFile zip;
  EXPECT_EQ(ZipError([&] { zip.FileCount(); }), "Datei muss geöffnet sein");
  EXPECT_EQ(ZipError([&] { zip.Open(s, zmClosed); }), "Ungültiges Argument");
  zip.Open(s, zmRead);
  EXPECT_EQ(zip.IndexOf("MODEL/A.DAE"), 0);
  EXPECT_EQ(zip.IndexOf(".dae"), -1);
  EXPECT_EQ(zip.IndexOf("a.dae"), -1);
  TBytesStream out;
  EXPECT_EQ(ZipError([&] { zip.Extract(".dae", out); }), "Die angegebene Datei wurde nicht gefunden");
  TBytes bytes;
  EXPECT_EQ(ZipError([&] { zip.Read(zip.FileCount(), bytes); }), "Die angegebene Datei wurde nicht gefunden");
  EXPECT_EQ(ZipError([&] { zip.Add(TBytes{1}, "c"); }), "Datei muss zum Schreiben geöffnet sein");
  EXPECT_EQ(ZipError([&] { zip.SetComment("x"); }), "Datei muss zum Schreiben geöffnet sein");
  const TBytes before = s.Bytes();
  zip.Close();  // nothing written in zmRead
  EXPECT_EQ(s.Bytes(), before);

  TBytesStream w;
  zip.Open(w, zmWrite);
  EXPECT_EQ(ZipError([&] { zip.Read(0, bytes); }), "Datei muss zum Lesen geöffnet sein");
  EXPECT_EQ(ZipError([&] { zip.Add(TBytes{1}, ""); }), "Dateiname darf nicht leer sein");
  EXPECT_EQ(ZipError([&] { zip.Add(TBytes{1}, "x", zcBZIP2); }), "zip encoding not supported: BZIP2");
  zip.SetUTF8Support(true);  // the current value: no error
  zip.SetUTF8Support(false);
  zip.Add(TBytes{1}, "x");
  EXPECT_EQ(ZipError([&] { zip.SetUTF8Support(true); }), "Zip-Datei muss leer sein");
  TBytesStream empty;
  EXPECT_EQ(ZipError([&] { zip.Open(empty, zmRead); }), "Stream-Lesefehler");
  EXPECT_EQ(zip.Mode(), zmClosed);
}

TEST(Zip, CodePage437NamesAndComments) {
  TBytesStream s;
  {
    TVantrelZipFile zip;
    zip.Open(s, zmWrite);
    zip.SetUTF8Support(false);
    zip.Add(TBytes{1, 2}, "Über.txt");
    zip.SetComment(std::string(70000, 'c'));
    zip.SetFileComment(0, "ä");
    zip.Close();
  }
  s.SetPosition(0);
  TVantrelZipFile zip;
  zip.Open(s, zmRead);
  EXPECT_FALSE(zip.UTF8Support());
  EXPECT_EQ(zip.FileInfo(0).Flag, 0);
  EXPECT_EQ(zip.FileInfo(0).FileName, (TBytes{0x9A, 'b', 'e', 'r', '.', 't', 'x', 't'}));
  EXPECT_EQ(zip.FileName(0), "Über.txt");
  EXPECT_EQ(zip.FileComment(0), "ä");
  EXPECT_EQ(zip.Comment().size(), 65535u);  // cut to the field's limit, still found on reading
}

// An archive comment is read back from behind the end record, and a reader finds the end
// record by its signature from the stream's end: a comment holding that signature (an
// archive kept as a comment, or its end record alone) would be taken for the archive.
// Such a comment is refused; the archive keeps the comment it had and reads back whole.
TEST(Zip, ACommentHoldingAnEndRecordSignatureIsRefused) {
  const TBytes inner = MakeArchive({{"inner", Pattern(20, 9)}});
  const std::string endRecord("PK\x05\x06\0\0\0\0\x03\0\x03\0\0\0\0\0\0\0\0\0\0\0", 22);
  for (const std::string& comment : {std::string(inner.begin(), inner.end()), "before " + endRecord + " after",
                                     endRecord}) {
    TBytesStream s;
    {
      TVantrelZipFile zip;
      zip.Open(s, zmWrite);
      zip.Add(Pattern(50), "a");
      zip.SetComment("kept");
      EXPECT_EQ(ZipError([&] { zip.SetComment(comment); }),
                "Zip archive comment holds the signature of an end record (PK\\5\\6), which readers would take "
                "for the archive's end");
      zip.Close();
    }
    ExpectEntries(s, {{"a", Pattern(50)}});
    s.SetPosition(0);
    TVantrelZipFile zip;
    zip.Open(s, zmRead);
    EXPECT_EQ(zip.Comment(), "kept");
  }
  // Parts of the signature are no signature.
  TBytesStream s;
  TVantrelZipFile zip;
  zip.Open(s, zmWrite);
  zip.SetComment(std::string("PK\x05\x07 PK\x05", 8));
  zip.Close();
  s.SetPosition(0);
  zip.Open(s, zmRead);
  EXPECT_EQ(zip.Comment(), std::string("PK\x05\x07 PK\x05", 8));
}

TEST(Zip, EndRecordFoundBehindEveryCommentLength) {
  for (size_t length : {size_t(0), size_t(1), size_t(1020), size_t(1024), size_t(65513), size_t(65514), size_t(65535)}) {
    TBytesStream s;
    {
      TVantrelZipFile zip;
      zip.Open(s, zmWrite);
      zip.Add(Pattern(50), "a");
      zip.SetComment(std::string(length, 'P'));
      zip.Close();
    }
    s.SetPosition(0);  // an archive is read from where the stream stands
    TVantrelZipFile zip;
    zip.Open(s, zmRead);
    EXPECT_EQ(zip.Comment().size(), length);
    TBytes back;
    zip.Read(0, back);
    EXPECT_EQ(back, Pattern(50));
  }
}

TEST(Zip, AddFromTheMiddleOfAStream) {
  const TBytes data = Pattern(1000);
  TBytesStream src(data);
  src.SetPosition(600);
  TBytesStream s;
  TVantrelZipFile zip;
  zip.Open(s, zmWrite);
  zip.Add(src, "tail");
  EXPECT_EQ(zip.FileInfo(0).UncompressedSize, 400u);
  EXPECT_EQ(zip.FileInfo(0).CRC32, crc32(0, data.data() + 600, 400));
}

TEST(Zip, StaleDirectoryBytesAreCutAndEntriesRemoved) {
  TBytesStream s(MakeArchive({{"one", Pattern(300, 1)}, {"two", Pattern(200, 2)}, {"three", Pattern(100, 3)}}));
  TVantrelZipFile zip;
  zip.Open(s, zmReadWrite);
  const uint32_t secondAt = zip.FileInfo(1).LocalHeaderOffset;
  const uint32_t thirdAt = zip.FileInfo(2).LocalHeaderOffset;
  RemoveZipEntry(zip, "ONE");
  RemoveZipEntry(zip, "missing");  // nothing happens
  ASSERT_EQ(zip.FileCount(), 2);
  EXPECT_EQ(zip.FileInfo(0).LocalHeaderOffset, 0u);
  EXPECT_EQ(zip.FileInfo(1).LocalHeaderOffset, thirdAt - secondAt);
  zip.Close();
  const int64_t shorter = s.Size();
  s.SetPosition(0);
  zip.Open(s, zmRead);
  TBytes back;
  zip.Read("two", back);
  EXPECT_EQ(back, Pattern(200, 2));
  zip.Read("three", back);
  EXPECT_EQ(back, Pattern(100, 3));
  zip.Close();
  s.SetPosition(0);
  // Removing the last entry in stream order truncates at its local header.
  zip.Open(s, zmReadWrite);
  const uint32_t lastAt = zip.FileInfo(1).LocalHeaderOffset;
  RemoveZipEntry(zip, "three");
  EXPECT_EQ(zip.FileInfo(0).LocalHeaderOffset, 0u);
  zip.Close();
  EXPECT_LT(s.Size(), shorter);
  s.SetPosition(0);
  zip.Open(s, zmRead);
  EXPECT_EQ(zip.FileCount(), 1);
  EXPECT_EQ(zip.FileInfo(0).UncompressedSize, 200u);
  EXPECT_GT(lastAt, 0u);
}

// A directory record that places its entry far past the archive's data (a broken
// archive): removing that entry takes only the record out, and the stream does not grow
// to the bogus offset.
// Where the central directory record of entry AIndex starts in an archive's bytes (its
// CRC-32 is at 16, the sizes at 20 and 24, the local header offset at 42).
size_t CentralRecord(const TBytes& ABytes, int AIndex) {
  size_t record = 0;
  for (int found = 0; found <= AIndex; ++record)
    if (ABytes[record] == 'P' && ABytes[record + 1] == 'K' && ABytes[record + 2] == 1 && ABytes[record + 3] == 2) ++found;
  return record - 1;
}

TEST(Zip, RemovingAnEntryPlacedPastTheDataMovesNothing) {
  TBytes bytes = MakeArchive({{"one", Pattern(300, 1)}, {"two", Pattern(200, 2)}});
  const size_t record = CentralRecord(bytes, 1);
  const uint32_t bogus = 905970633;
  std::memcpy(&bytes[record + 42], &bogus, 4);
  TBytesStream s(bytes);
  TVantrelZipFile zip;
  zip.Open(s, zmReadWrite);
  RemoveZipEntry(zip, "two");
  EXPECT_EQ(zip.FileCount(), 1);
  zip.Close();
  EXPECT_LE(s.Size(), int64_t(bytes.size()));
  s.SetPosition(0);
  zip.Open(s, zmRead);
  TBytes back;
  zip.Read("one", back);
  EXPECT_EQ(back, Pattern(300, 1));
  EXPECT_EQ(zip.FileCount(), 1);
  EXPECT_EQ(zip.IndexOf("two"), -1);

  // An entry added comes to lie where such a record points: removing the record then
  // leaves the added entry whole, also when removals wait to be settled.
  for (const bool settleBetween : {false, true}) {
    TBytes behind = MakeArchive({{"one", Pattern(300, 1)}, {"two", Pattern(200, 2)}});
    const uint32_t within = uint32_t(CentralRecord(behind, 0) + 40);
    std::memcpy(&behind[CentralRecord(behind, 1) + 42], &within, 4);
    TBytesStream t(behind);
    zip.Open(t, zmReadWrite);
    RemoveZipEntry(zip, "one");
    if (settleBetween) {
      EXPECT_EQ(zip.IndexOf("two"), 0);
    }
    zip.Add(Pattern(150, 3), "added", zcStored);
    RemoveZipEntry(zip, "two");
    zip.Close();
    ExpectEntries(t, {{"added", Pattern(150, 3)}});
  }
}

// A broken or hostile directory may give two records one entry's bytes: removing either
// record keeps the bytes the other still reads, and once both are gone, the entries
// behind them move down as ever.
TEST(Zip, RemovingOneOfTwoRecordsOfOneEntryKeepsTheOthersData) {
  for (const char* first : {"two", "alias"}) {
    SCOPED_TRACE(first);
    TBytes bytes = MakeArchive({{"one", Pattern(300, 1)}, {"two", Pattern(200, 2)}, {"alias", Pattern(100, 3)}});
    // "alias" takes over the local header, CRC-32 and sizes of "two".
    const size_t two = CentralRecord(bytes, 1), alias = CentralRecord(bytes, 2);
    for (size_t field : {16, 20, 24, 42}) std::memcpy(&bytes[alias + field], &bytes[two + field], 4);
    const char* second = std::strcmp(first, "two") == 0 ? "alias" : "two";
    TBytesStream s(bytes);
    TVantrelZipFile zip;
    zip.Open(s, zmReadWrite);
    RemoveZipEntry(zip, first);
    zip.Add(Pattern(50, 4), "added", zcDeflate);
    zip.Close();
    ExpectEntries(s, {{"one", Pattern(300, 1)}, {second, Pattern(200, 2)}, {"added", Pattern(50, 4)}});
    s.SetPosition(0);
    zip.Open(s, zmReadWrite);
    RemoveZipEntry(zip, second);
    zip.Close();
    ExpectEntries(s, {{"one", Pattern(300, 1)}, {"added", Pattern(50, 4)}});
  }
}

// A record may point at a local header inside another entry's data (an archive stored in
// an archive): removing it cuts nothing out of the entry around it.
TEST(Zip, RemovingARecordInsideAnotherEntrysDataKeepsThatEntry) {
  const TBytes inner = MakeArchive({{"inner", Pattern(50, 5)}}, zcStored);
  const size_t innerEntry = 30 + 5 + 50;  // its local header, name and data
  TBytes outer = Pattern(40, 6);
  outer.insert(outer.end(), inner.begin(), inner.begin() + innerEntry);
  const TBytes tail = Pattern(40, 7);
  outer.insert(outer.end(), tail.begin(), tail.end());
  TBytes bytes = MakeArchive({{"outer", outer}, {"inner", Pattern(50, 5)}, {"after", Pattern(60, 8)}}, zcStored);
  const uint32_t inside = 30 + 5 + 40;  // "outer" is first: its data starts after its name
  std::memcpy(&bytes[CentralRecord(bytes, 1) + 42], &inside, 4);
  TBytesStream s(bytes);
  TVantrelZipFile zip;
  zip.Open(s, zmReadWrite);
  TBytes back;
  zip.Read("inner", back);
  EXPECT_EQ(back, Pattern(50, 5));
  RemoveZipEntry(zip, "inner");
  zip.Close();
  ExpectEntries(s, {{"outer", outer}, {"after", Pattern(60, 8)}});
}

// Many removals and additions in one opening (as a package save makes them, replacing
// every entry it writes) leave the archive that the same steps leave when the archive is
// closed after each: the same entries in the same order, the same bytes around them. The
// entries read right while the removed ones' bytes still wait to go, and indices and
// offsets asked for in between are those of the archive without them.
TEST(Zip, ManyRemovalsInOneOpeningLeaveWhatOneAtATimeLeaves) {
  std::vector<std::pair<std::string, TBytes>> entries;
  for (int i = 0; i < 40; ++i) entries.emplace_back("e" + std::to_string(i), Pattern(size_t(50 + 37 * i), uint32_t(i)));
  const TBytes start = MakeArchive(entries);
  // Replaced, removed, replaced twice, and the first and last in the stream.
  const auto steps = [&](TVantrelZipFile& zip, const std::function<void()>& between) {
    for (int i = 0; i < 40; i += 3) {
      RemoveZipEntry(zip, "e" + std::to_string(i));
      between();
      zip.Add(Pattern(80, uint32_t(100 + i)), "e" + std::to_string(i), zcStored);
      between();
    }
    for (const char* name : {"e1", "e39", "e7", "E3"}) {
      RemoveZipEntry(zip, name);
      between();
    }
    RemoveZipEntry(zip, "e6");
    zip.Add(Pattern(90, 200), "e6", zcStored);
    between();
  };
  TBytesStream once(start);
  {
    TVantrelZipFile zip;
    zip.Open(once, zmReadWrite);
    steps(zip, [&] {
      TBytes back;
      zip.Read("e2", back);
      EXPECT_EQ(back, Pattern(50 + 37 * 2, 2));
      zip.Read("e38", back);
      EXPECT_EQ(back, Pattern(50 + 37 * 38, 38));
    });
    zip.Close();
  }
  TBytesStream apart(start);
  {
    TVantrelZipFile zip;
    zip.Open(apart, zmReadWrite);
    steps(zip, [&] {
      zip.Close();
      apart.SetPosition(0);
      zip.Open(apart, zmReadWrite);
    });
    zip.Close();
  }
  TBytesStream asked(start);
  {
    TVantrelZipFile zip;
    zip.Open(asked, zmReadWrite);
    steps(zip, [&] {
      const int index = zip.IndexOf("e38");
      ASSERT_GE(index, 0);
      EXPECT_EQ(zip.FileName(index), "e38");
      EXPECT_EQ(zip.FileCount(), int(zip.FileNames().size()));
    });
    zip.Close();
  }
  auto names = [](TBytesStream& AStream) {
    AStream.SetPosition(0);
    TVantrelZipFile zip;
    zip.Open(AStream, zmRead);
    return zip.FileNames();
  };
  EXPECT_EQ(names(once), names(apart));
  EXPECT_EQ(names(asked), names(apart));
  EXPECT_EQ(once.Size(), apart.Size());
  EXPECT_EQ(asked.Size(), apart.Size());
  EXPECT_EQ(names(once).size(), 36u);
  once.SetPosition(0);
  TVantrelZipFile zip;
  zip.Open(once, zmRead);
  for (const std::string& name : zip.FileNames()) {
    const int i = std::stoi(name.substr(1));
    TBytes back;
    zip.Read(name, back);
    const TBytes want = i == 6 ? Pattern(90, 200) : i % 3 == 0 ? Pattern(80, uint32_t(100 + i))
                                                                : Pattern(size_t(50 + 37 * i), uint32_t(i));
    EXPECT_EQ(back, want) << name;
  }
}

TEST(Zip, CloseCutsWhatALongerDirectoryLeftBehind) {
  TBytesStream s;
  {
    TVantrelZipFile zip;
    zip.Open(s, zmWrite);
    zip.Add(Pattern(100), "a");
    zip.SetComment(std::string(5000, 'c'));
    zip.Close();
  }
  s.SetPosition(0);
  TVantrelZipFile zip;
  zip.Open(s, zmReadWrite);
  zip.SetComment("");
  zip.Close();
  // Local header, data, one central header and an end record without comment: no more.
  s.SetPosition(0);
  zip.Open(s, zmRead);
  EXPECT_EQ(s.Size(), int64_t(30 + 1 + zip.FileInfo(0).CompressedSize + 46 + 1 + 22));
  EXPECT_EQ(zip.Comment(), "");
}

TEST(Zip, ProgressIsReportedWhileAddingAndExtracting) {
  TBytesStream s;
  TVantrelZipFile zip;
  std::vector<int64_t> positions;
  zip.OnProgress = [&](TVantrelZipFile&, const std::string&, const TZipHeader&, int64_t APosition) {
    positions.push_back(APosition);
  };
  zip.Open(s, zmWrite);
  zip.Add(Pattern(300000), "big");
  EXPECT_FALSE(positions.empty());
  zip.Close();
  positions.clear();
  s.SetPosition(0);
  zip.Open(s, zmRead);
  TBytesStream out;
  zip.Extract(0, out);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 300000);  // the last event carries the target's position
}

// A progress handler that frees the archive in the middle of a step (adding, reading,
// extracting, deflated and stored): the step ends with an error and touches nothing freed.
TEST(Zip, AProgressHandlerMayFreeTheArchive) {
  testing::TempDir dir;
  const std::string source = (dir / "source.zip").string();
  {
    TVantrelZipFile zip;
    zip.Open(source, zmWrite);
    zip.Add(Pattern(300000), "deflated");
    zip.Add(Pattern(1000), "stored", zcStored);
    zip.Close();
  }
  const std::vector<std::pair<const char*, std::function<void(TVantrelZipFile&)>>> steps = {
      {"add deflated", [&](TVantrelZipFile& z) { z.Add(Pattern(300000), "big"); }},
      {"add stored", [&](TVantrelZipFile& z) { z.Add(Pattern(1000), "small", zcStored); }},
      {"add a file", [&](TVantrelZipFile& z) { z.Add(source, "copy"); }},
      {"read deflated", [&](TVantrelZipFile& z) { TBytes b; z.Read("deflated", b); }},
      {"read stored", [&](TVantrelZipFile& z) { TBytes b; z.Read(1, b); }},
      {"extract", [&](TVantrelZipFile& z) { z.Extract(0, (dir / "out").string()); }}};
  for (const bool throws : {false, true})
  for (const auto& [what, step] : steps) {
    auto* zip = new TVantrelZipFile;
    zip->Open((dir / "a.zip").string(), zmWrite);
    if (std::string(what).rfind("add", 0) != 0) {
      zip->Close();
      std::filesystem::copy_file(source, dir / "a.zip", std::filesystem::copy_options::overwrite_existing);
      zip->Open((dir / "a.zip").string(), zmRead);
    }
    zip->OnProgress = [&zip, throws](TVantrelZipFile& ASender, const std::string&, const TZipHeader&, int64_t) {
      EXPECT_EQ(&ASender, zip);
      delete zip;
      zip = nullptr;
      if (throws) throw EReadError("handler");  // a stream error of the handler's own
    };
    if (throws)
      EXPECT_THROW(step(*zip), EStreamError) << what;
    else
      EXPECT_THROW(step(*zip), EZipException) << what;
    EXPECT_EQ(zip, nullptr) << what;
    delete zip;
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "deflated"));
}

// A progress handler that throws while a folder is zipped or an archive extracted: the
// old archive stays as it was, and neither a partial archive nor a partial file is left.
TEST(Zip, AThrowingProgressHandlerLeavesTheOldArchiveAndNoPartialFile) {
  testing::TempDir dir;
  fs::create_directories(dir / "in");
  std::ofstream(dir / "in" / "a.bin", std::ios::binary).write(reinterpret_cast<const char*>(Pattern(100000).data()), 100000);
  const std::string archive = (dir / "in" / "all.zip").string();
  TVantrelZipFile::ZipDirectoryContents(archive, (dir / "in").string());
  const TBytes before = FileBytes(archive);
  const auto Throwing = [](TVantrelZipFile&, const std::string&, const TZipHeader&, int64_t) {
    throw EZipException("stop");
  };
  std::ofstream(dir / "in" / "b.bin") << "more";
  EXPECT_THROW(TVantrelZipFile::ZipDirectoryContents(archive, (dir / "in").string(), zcDeflate, Throwing),
               EZipException);
  EXPECT_EQ(FileBytes(archive), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "in"), fs::directory_iterator()), 3);
  // Zipped again in place, the folder's archive is not put into itself.
  TVantrelZipFile::ZipDirectoryContents(archive, (dir / "in").string());
  TVantrelZipFile zip;
  zip.Open(archive, zmRead);
  EXPECT_EQ(zip.FileNames(), (std::vector<std::string>{"a.bin", "b.bin"}));
  zip.Close();
  EXPECT_THROW(TVantrelZipFile::ExtractZipFile(archive, (dir / "out").string(), Throwing), EZipException);
  EXPECT_FALSE(fs::exists(dir / "out" / "a.bin"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 0);
}

TEST(Zip, ExtractToFoldersDatesAndUnsafeNames) {
  testing::TempDir dir;
  TBytesStream s;
  {
    TVantrelZipFile zip;
    zip.Open(s, zmWrite);
    zip.Add(TBytes{}, "sub/");
    zip.Add(Pattern(10), "sub/deep/file.txt");
    TZipHeader h;
    h.FileName = {'o', 'l', 'd'};
    h.ModifiedDateTime = 0;  // no date: the earliest representable one (ZipDatesOfZero)
    TBytesStream data(Pattern(3));
    zip.Add(data, h);
    zip.Close();
  }
  s.SetPosition(0);
  TVantrelZipFile zip;
  zip.Open(s, zmRead);
  zip.ExtractAll(dir.Path().string());
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_EQ(FileBytes(dir / "sub/deep/file.txt"), Pattern(10));
  EXPECT_EQ(FileBytes(dir / "old"), Pattern(3));
  // Without sub-folders only the last name component is used, and no folder is made.
  fs::create_directories(dir / "flat");
  zip.Extract("sub/deep/file.txt", (dir / "flat").string(), false);
  EXPECT_EQ(FileBytes(dir / "flat/file.txt"), Pattern(10));

  for (const char* evil : {"../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "..\\evil.txt", "C:\\evil.txt"}) {
    TBytesStream e;
    TVantrelZipFile w;
    w.Open(e, zmWrite);
    w.Add(TBytes{'x'}, evil);
    w.Close();
    e.SetPosition(0);
    TVantrelZipFile r;
    r.Open(e, zmRead);
    EXPECT_EQ(ZipError([&] { r.ExtractAll((dir / "in").string()); }).rfind("Zip entry name leaves the target folder", 0), 0u)
        << evil;
  }
  EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "evil.txt"));
}

TEST(Zip, DatesOutsideTheDosRangeStoreZero) {
  // The stream form stamps the current time: a real date decodes back.
  TBytesStream s(MakeArchive({{"now", {1}}}));
  TVantrelZipFile zip;
  zip.Open(s, zmRead);
  TDateTime when;
  EXPECT_TRUE(TryFileDateToDateTime(zip.FileInfo(0).ModifiedDateTime, when));
  EXPECT_NEAR(when, Now(), 1.0 / 24);
  EXPECT_NEAR(zip.FileDateTime(0), Now(), 1.0 / 24);

  // A file last written in 1979 gets date 0; one from 2000 keeps its date.
  testing::TempDir dir;
  const std::string old = (dir / "old.txt").string(), y2k = (dir / "y2k.txt").string();
  std::ofstream(old) << "o";
  std::ofstream(y2k) << "y";
  ASSERT_TRUE(FileSetLastWriteTime(old, EncodeDateTime(1979, 6, 1, 12, 0, 0, 0)));
  ASSERT_TRUE(FileSetLastWriteTime(y2k, EncodeDateTime(2000, 2, 29, 13, 14, 16, 0)));
  TBytesStream a;
  TVantrelZipFile w;
  w.Open(a, zmWrite);
  w.Add(old);
  w.Add(y2k);
  EXPECT_EQ(w.FileInfo(0).ModifiedDateTime, 0u);
  EXPECT_EQ(w.FileInfo(1).ModifiedDateTime, ((2000u - 1980) * 512 + 2 * 32 + 29) * 65536 + 13 * 2048 + 14 * 32 + 8);
  EXPECT_EQ(w.FileName(1), "y2k.txt");
}

// Bad archives: each gets a clear exception; nothing crashes, loops or over-reads.
TEST(Zip, BadInputTable) {
  const TBytes good = MakeArchive({{"a.txt", Pattern(5000)}, {"b.txt", Pattern(10, 3)}});
  const TBytes stored = MakeArchive({{"a.txt", Pattern(5000)}}, zcStored);
  auto flip = [](TBytes b, size_t at) {
    b[at] ^= 0x55;
    return b;
  };
  auto cut = [](const TBytes& b, size_t n) { return TBytes(b.begin(), b.begin() + std::ptrdiff_t(n)); };
  const size_t directory = good.size() - 22 - 2 * 46 - 10;
  struct TCase {
    const char* Name;
    TBytes Data;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {"not an archive", TBytes(100, 'x'), "Fehler beim Lesen der Zip-Datei"},
      {"truncated end record", cut(good, good.size() - 5), "Fehler beim Lesen der Zip-Datei"},
      {"truncated in the directory", cut(good, directory + 20), "Fehler beim Lesen der Zip-Datei"},
      {"bad central signature", flip(good, directory), "Ungültige Signatur des zentralen Zip-Headers"},
      {"bad local signature", flip(good, 0), "Ungültige Signatur des lokalen Zip-Headers"},
      {"flipped stored byte", flip(stored, 40), "CRC-32 mismatch in zip entry \"a.txt\""},
      {"flipped deflate byte", flip(good, 60), "Fehler beim Lesen der Zip-Datei"},
  };
  for (const auto& c : cases) {
    std::string error = ZipError([&] {
      TBytesStream s(c.Data);
      TVantrelZipFile zip;
      zip.Open(s, zmRead);
      TBytes out;
      for (int i = 0; i < zip.FileCount(); ++i) zip.Read(i, out);
    });
    if (std::string(c.Name) == "flipped deflate byte" && error.rfind("CRC-32 mismatch", 0) == 0) error = c.Error;
    EXPECT_EQ(error.substr(0, c.Error.size()), c.Error) << c.Name << ": " << error;
  }
}

// An end record whose central-directory size is wrong (as some writers leave it, like
// the "test-baddirsz.zip" case other readers keep) does not hide the directory that lies
// at its recorded offset; with data before an archive whose size is right, the archive's
// start still follows from the end record. All open, read, and take an update that
// writes the right size.
TEST(Zip, WrongDirectorySizesAndDataBeforeTheArchiveBothOpen) {
  const TBytes first = Pattern(3000), second = Pattern(20, 9);
  TBytes plain;
  {
    TBytesStream s;
    TVantrelZipFile zip;
    zip.Open(s, zmWrite);
    zip.Add(first, "first.txt");
    zip.Add(second, "dir/second.bin", zcStored);
    zip.SetComment("a comment");
    zip.Close();
    plain = s.Bytes();
  }
  const size_t endRecord = plain.size() - 22 - 9;
  const uint32_t rightSize = uint32_t(plain[endRecord + 12]) | uint32_t(plain[endRecord + 13]) << 8;
  const auto withSize = [&](uint32_t ASize) {
    TBytes b = plain;
    for (int i = 0; i < 4; ++i) b[endRecord + 12 + size_t(i)] = uint8_t(ASize >> (8 * i));
    return b;
  };
  TBytes prefixed(777, 'x');
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());
  struct TCase {
    const char* Name;
    TBytes Data;
  };
  const std::vector<TCase> cases = {
      {"right size", plain},
      {"size 10 too small", withSize(rightSize - 10)},
      {"size 10 too large", withSize(rightSize + 10)},
      {"size larger than the file", withSize(uint32_t(plain.size()) * 2)},
      {"size 0", withSize(0)},
      {"data before the archive", prefixed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytesStream s(c.Data);
    TVantrelZipFile zip;
    zip.Open(s, zmReadWrite);
    ASSERT_EQ(zip.FileNames(), (std::vector<std::string>{"first.txt", "dir/second.bin"}));
    EXPECT_EQ(zip.Comment(), "a comment");
    TBytes out;
    zip.Read("first.txt", out);
    EXPECT_EQ(out, first);
    zip.Read("dir/second.bin", out);
    EXPECT_EQ(out, second);
    zip.Add(TBytes{'n', 'e', 'w'}, "third.txt");
    zip.Close();
    zip.Open(s, zmRead);
    ASSERT_EQ(zip.FileCount(), 3);
    zip.Read("third.txt", out);
    EXPECT_EQ(out, (TBytes{'n', 'e', 'w'}));
    zip.Read("first.txt", out);
    EXPECT_EQ(out, first);
  }
}

// The directory a Close keeps serves the next Open of the unchanged stream: adds, a
// removal, comments and lookups on it give the archive a fresh read of the stream gives,
// and an Open and Close that change nothing leave the bytes alone.
// Data before an archive may hold a central header's signature, or a whole directory,
// just where the archive's recorded directory offset points from the stream's start (an
// older archive kept before it): the directory is found by its recorded size, and the
// archive reads, also after an update in place.
TEST(Zip, ADirectoryInTheDataBeforeAnArchiveIsNotTakenForItsOwn) {
  {
    const TBytes older = MakeArchive({{"x.txt", Pattern(50, 1)}});
    TBytes bytes = older;
    const TBytes newer = MakeArchive({{"x.txt", Pattern(50, 2)}});
    bytes.insert(bytes.end(), newer.begin(), newer.end());
    TBytesStream s(bytes);
    ExpectEntries(s, {{"x.txt", Pattern(50, 2)}});
  }
  const TBytes archive = MakeArchive({{"x.txt", Pattern(50, 1)}, {"y.txt", Pattern(70, 2)}});
  const size_t directory = CentralRecord(archive, 0);
  TBytes bytes = Pattern(directory + 100, 3);
  std::memcpy(&bytes[directory], "PK\1\2", 4);
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  TBytesStream s(bytes);
  ExpectEntries(s, {{"x.txt", Pattern(50, 1)}, {"y.txt", Pattern(70, 2)}});
  s.SetPosition(0);
  TVantrelZipFile zip;
  zip.Open(s, zmReadWrite);
  RemoveZipEntry(zip, "x.txt");
  zip.Add(Pattern(30, 4), "z.txt", zcStored);
  zip.Close();
  ExpectEntries(s, {{"y.txt", Pattern(70, 2)}, {"z.txt", Pattern(30, 4)}});
}

TEST(Zip, AKeptDirectoryServesTheNextOpenOfTheSameStream) {
  TBytesStream s;
  TZipDirectory kept;
  TVantrelZipFile zip;
  zip.Open(s, zmWrite);
  zip.Add(Pattern(100), "a.txt");
  zip.Add(Pattern(200, 2), "Dir/B.txt");
  zip.Close(kept);
  ASSERT_FALSE(kept.Empty());
  // Names, then size, comment and offset of each entry.
  const auto describe = [](TVantrelZipFile& AZip) {
    std::vector<std::string> lines = AZip.FileNames();
    for (int i = 0; i < AZip.FileCount(); ++i) {
      TBytes data;
      AZip.Read(i, data);
      lines.push_back(std::to_string(data.size()) + "/" + AZip.FileComment(i) + "/" +
                      std::to_string(AZip.FileInfo(i).LocalHeaderOffset));
    }
    return lines;
  };
  const auto freshRead = [&] {
    TVantrelZipFile fresh;
    fresh.Open(s, zmRead);
    return describe(fresh);
  };
  const auto keptRead = [&] {
    zip.Open(s, zmReadWrite, kept);
    EXPECT_TRUE(kept.Empty()) << "taken over";
    std::vector<std::string> lines = describe(zip);
    zip.Close(kept);
    return lines;
  };
  EXPECT_EQ(keptRead(), freshRead());

  // Nothing changed: nothing written.
  const TBytes before = s.Bytes();
  zip.Open(s, zmReadWrite, kept);
  EXPECT_EQ(zip.IndexOf("dir/b.TXT"), 1);
  zip.Close(kept);
  EXPECT_EQ(s.Bytes(), before);

  // Changes made on a kept directory, each closed and taken up again.
  zip.Open(s, zmReadWrite, kept);
  zip.Add(Pattern(50, 3), "A.TXT");  // the same name in other case: the first one is found
  EXPECT_EQ(zip.IndexOf("a.txt"), 0);
  EXPECT_EQ(zip.IndexOf("c.txt"), -1);
  zip.Add(Pattern(70, 4), "c.txt");
  EXPECT_EQ(zip.IndexOf("C.TXT"), 3);
  zip.Close(kept);
  EXPECT_EQ(keptRead(), freshRead());
  zip.Open(s, zmReadWrite, kept);
  RemoveZipEntry(zip, "a.txt");
  EXPECT_EQ(zip.IndexOf("a.txt"), 1) << "the other one of that name";
  zip.SetFileComment(0, "remark");
  zip.Close(kept);
  EXPECT_EQ(keptRead(), freshRead());
  EXPECT_EQ(freshRead()[0], "Dir/B.txt");
  EXPECT_EQ(freshRead()[3], "200/remark/0");
}

// --- interoperability with Info-ZIP and Python's zipfile ------------------------------

class ZipTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("python3") || !HaveTool("zip") || !HaveTool("unzip")) GTEST_SKIP() << "zip, unzip or python3 missing";
  }
  testing::TempDir FDir;
};

TEST_F(ZipTools, OurArchivesPassTheirTests) {
  const auto path = (FDir / "ours.zip").string();
  {
    TVantrelZipFile zip;
    zip.Open(path, zmWrite);
    zip.Add(Pattern(200000), "data/big.bin");
    zip.Add(Pattern(7), "Grüße.txt", zcStored);
    zip.Add(TBytes{}, "empty");
    zip.SetComment("archive comment");
    zip.Close();
  }
  int status = -1;
  const std::string unzip = RunCommand("unzip -t " + path, &status);
  EXPECT_EQ(status, 0) << unzip;
  EXPECT_NE(unzip.find("No errors detected"), std::string::npos) << unzip;
  const std::string py = RunCommand(
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip(), z.namelist(), "
      "len(z.read('data/big.bin')), z.comment)\" " + path, &status);
  EXPECT_EQ(py, "None ['data/big.bin', 'Grüße.txt', 'empty'] 200000 b'archive comment'\n");
}

TEST_F(ZipTools, TheirArchivesReadBackByteExact) {
  std::ofstream(FDir / "payload.bin", std::ios::binary).write(reinterpret_cast<const char*>(Pattern(70000).data()), 70000);
  const std::string script = R"PY(
import zipfile, io, sys, os
d = sys.argv[1]
payload = open(os.path.join(d, 'payload.bin'), 'rb').read()
with zipfile.ZipFile(os.path.join(d, 'py.zip'), 'w') as z:
    z.writestr(zipfile.ZipInfo('stored.bin'), payload)
    z.writestr('deflated.bin', payload, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('名前/ü.txt', b'unicode name', compress_type=zipfile.ZIP_DEFLATED)
    zi = zipfile.ZipInfo('dos\x81.txt')  # not representable as ASCII: written with code page 437?
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(os.path.join(d, 'stream.zip'), 'wb') as f:
    with zipfile.ZipFile(Unseekable(f), 'w', compression=zipfile.ZIP_DEFLATED) as z:
        with z.open('described.bin', 'w') as e: e.write(payload)
        with z.open('empty.bin', 'w') as e: pass
with open(os.path.join(d, 'stored-stream.zip'), 'wb') as f:
    with zipfile.ZipFile(Unseekable(f), 'w', compression=zipfile.ZIP_STORED) as z:
        with z.open('first.bin', 'w') as e: e.write(payload[:1000])
        with z.open('second.bin', 'w') as e: e.write(payload)
with zipfile.ZipFile(os.path.join(d, 'cp437.zip'), 'w') as z:
    info = zipfile.ZipInfo('caf\xe9.txt')
    info.flag_bits = 0
    z.writestr(info, b'cp437 name')
)PY";
  std::ofstream(FDir / "make.py") << script;
  int status = -1;
  const std::string made = RunCommand("python3 " + (FDir / "make.py").string() + " " + FDir.Path().string(), &status);
  ASSERT_EQ(status, 0) << made;
  RunCommand("cd " + FDir.Path().string() + " && mkdir -p tree/dir && cp payload.bin tree/dir/p.bin && cd tree && zip -q -r ../infozip.zip dir");

  const TBytes payload = Pattern(70000);
  TVantrelZipFile zip;
  TBytes out;
  zip.Open((FDir / "py.zip").string(), zmRead);
  zip.Read("stored.bin", out);
  EXPECT_EQ(out, payload);
  zip.Read("deflated.bin", out);
  EXPECT_EQ(out, payload);
  zip.Read("名前/ü.txt", out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "unicode name");

  zip.Open((FDir / "stream.zip").string(), zmRead);
  EXPECT_TRUE(zip.FileInfo(0).Flag & ZipFlagDataDescriptor);
  zip.Read("described.bin", out);
  EXPECT_EQ(out, payload);
  zip.Read("empty.bin", out);
  EXPECT_TRUE(out.empty());

  // Stored entries with data descriptors: each read stops at its own size.
  zip.Open((FDir / "stored-stream.zip").string(), zmRead);
  EXPECT_TRUE(zip.FileInfo(0).Flag & ZipFlagDataDescriptor);
  zip.Read("first.bin", out);
  EXPECT_EQ(out, TBytes(payload.begin(), payload.begin() + 1000));
  zip.Read("second.bin", out);
  EXPECT_EQ(out, payload);

  zip.Open((FDir / "cp437.zip").string(), zmRead);
  EXPECT_FALSE(zip.UTF8Support());
  EXPECT_EQ(zip.FileNames(), std::vector<std::string>{"café.txt"});

  zip.Open((FDir / "infozip.zip").string(), zmRead);
  EXPECT_EQ(zip.IndexOf("dir/"), 0);
  zip.Read("dir/p.bin", out);
  EXPECT_EQ(out, payload);
  zip.ExtractAll((FDir / "x").string());
  EXPECT_EQ(FileBytes(FDir / "x/dir/p.bin"), payload);
}

TEST_F(ZipTools, UnsupportedFeaturesOfTheirArchivesFailClearly) {
  std::ofstream(FDir / "p.txt") << std::string(5000, 'z');
  RunCommand("cd " + FDir.Path().string() + " && zip -q -Z bzip2 bz.zip p.txt && zip -q -fz z64.zip p.txt");
  if (fs::exists(FDir / "bz.zip")) {
    TVantrelZipFile zip;
    zip.Open((FDir / "bz.zip").string(), zmRead);
    TBytes out;
    EXPECT_EQ(ZipError([&] { zip.Read(0, out); }),
              "Zip entry \"p.txt\" uses compression method 12 (BZIP2), which is not supported");
  }
  if (fs::exists(FDir / "z64.zip")) {
    const std::string error = ZipError([&] {
      TVantrelZipFile zip;
      zip.Open((FDir / "z64.zip").string(), zmRead);
    });
    EXPECT_EQ(error, "Zip archive uses Zip64 (more than 65,535 entries, or 4 GiB or more), which is not read");
  }
}

TEST(Zip, HandlerRegistryStartsWithStoredAndDeflateAndResets) {
  RegisterLibUtilsUnits();
  EXPECT_FALSE(TUnits::IsInitialized("Vantrel.Utils.Zip"));
  // A replaced handler is used; finalising the unit restores the built-in ones.
  int made = 0;
  TVantrelZipFile::RegisterCompressionHandler(
      zcStored,
      [&made](TStream& AStream, TVantrelZipFile&, TZipHeader&) -> std::unique_ptr<TStream> {
        ++made;
        return std::make_unique<TStoredStream>(AStream);
      },
      [](TStream& AStream, TVantrelZipFile&, TZipHeader& AItem) -> std::unique_ptr<TStream> {
        return std::make_unique<TStoredStream>(AStream, AItem.CompressedSize);
      });
  MakeArchive({{"a", {1}}}, zcStored);
  EXPECT_EQ(made, 1);
  FinalizeZip();
  MakeArchive({{"a", {1}}}, zcStored);
  EXPECT_EQ(made, 1);
  InitializeZip();
}

TEST(Zip, UnicodePathExtraFieldIsFoundRecordByRecord) {
  TZipHeader h;
  h.FileName = {'x', '.', 't', 'x', 't'};
  const uint32_t crc = crc32(0, h.FileName.data(), h.FileName.size());
  const std::string utf8 = "ü.txt";
  // A foreign record whose data happen to contain 0x7075, then the real Unicode path record.
  h.ExtraField = {0x55, 0x54, 4, 0, 0x75, 0x70, 9, 0};
  const uint16_t size = uint16_t(5 + utf8.size());
  TBytes record = {0x75, 0x70, uint8_t(size), uint8_t(size >> 8), 1,
                   uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
  record.insert(record.end(), utf8.begin(), utf8.end());
  h.ExtraField.insert(h.ExtraField.end(), record.begin(), record.end());
  std::string name;
  ASSERT_TRUE(TVantrelZipFile::GetUTF8PathFromExtraField(h, name));
  EXPECT_EQ(name, "ü.txt");
  h.FileName[0] = 'y';  // the stored CRC no longer matches the name
  EXPECT_FALSE(TVantrelZipFile::GetUTF8PathFromExtraField(h, name));
}

TEST(Zip, IsValidAndDirectoryHelpers) {
  testing::TempDir dir;
  fs::create_directories(dir / "src/a/b");
  std::ofstream(dir / "src/a/b/c.txt") << "c";
  std::ofstream(dir / "src/top.txt") << "top";
  const std::string archive = (dir / "out.zip").string();
  TVantrelZipFile::ZipDirectoryContents(archive, (dir / "src").string());
  EXPECT_TRUE(TVantrelZipFile::IsValid(archive));
  EXPECT_FALSE(TVantrelZipFile::IsValid((dir / "missing.zip").string()));
  EXPECT_FALSE(TVantrelZipFile::IsValid((dir / "src/top.txt").string()));
  TVantrelZipFile::ExtractZipFile(archive, (dir / "dst").string());
  EXPECT_EQ(FileBytes(dir / "dst/a/b/c.txt"), (TBytes{'c'}));
  EXPECT_EQ(FileBytes(dir / "dst/top.txt"), (TBytes{'t', 'o', 'p'}));
}


// --- archives as other tools write them (issue 20) --------------------------------------
//
// RawArchive writes the bytes itself, so that each test controls what other writers
// do: data descriptors with or without signature, counts, dates, flags.

struct TRawEntry {
  std::string Name;
  TBytes Data;  // stored as is (method 0 unless Method says otherwise)
  uint16_t Flag = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0x00210000;  // 1980-01-01 00:00:00
  enum TDescriptor { None, Signed, Unsigned } Descriptor = None;
  uint32_t DescriptorCrc = 0;  // 0: the data's CRC-32
};

void Put16(TBytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(TBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// The archive, with AEndRecordCount in the end record when it is not negative.
TBytes RawArchive(const std::vector<TRawEntry>& AEntries, int AEndRecordCount = -1) {
  TBytes b, directory;
  for (const TRawEntry& e : AEntries) {
    const uint32_t crc = crc32(0, e.Data.data(), e.Data.size());
    const uint32_t offset = uint32_t(b.size());
    const bool described = e.Descriptor != TRawEntry::None;
    const uint16_t flag = uint16_t(e.Flag | (described ? ZipFlagDataDescriptor : 0));
    Put32(b, 0x04034B50);
    for (uint32_t v : {20u, uint32_t(flag), uint32_t(e.Method)}) Put16(b, v);
    Put32(b, e.DosDateTime);
    for (uint32_t v : {described ? 0u : crc, described ? 0u : uint32_t(e.Data.size()), described ? 0u : uint32_t(e.Data.size())})
      Put32(b, v);
    Put16(b, uint32_t(e.Name.size()));
    Put16(b, 0);
    b.insert(b.end(), e.Name.begin(), e.Name.end());
    b.insert(b.end(), e.Data.begin(), e.Data.end());
    if (described) {
      if (e.Descriptor == TRawEntry::Signed) Put32(b, 0x08074B50);
      Put32(b, e.DescriptorCrc ? e.DescriptorCrc : crc);
      Put32(b, uint32_t(e.Data.size()));
      Put32(b, uint32_t(e.Data.size()));
    }
    Put32(directory, 0x02014B50);
    for (uint32_t v : {20u, 20u, uint32_t(flag), uint32_t(e.Method)}) Put16(directory, v);
    for (uint32_t v : {e.DosDateTime, crc, uint32_t(e.Data.size()), uint32_t(e.Data.size())}) Put32(directory, v);
    for (uint32_t v : {uint32_t(e.Name.size()), 0u, 0u, 0u, 0u}) Put16(directory, v);
    Put32(directory, 0);
    Put32(directory, offset);
    directory.insert(directory.end(), e.Name.begin(), e.Name.end());
  }
  const uint32_t directoryOffset = uint32_t(b.size());
  b.insert(b.end(), directory.begin(), directory.end());
  const uint32_t count = AEndRecordCount < 0 ? uint32_t(AEntries.size()) : uint32_t(AEndRecordCount);
  Put32(b, 0x06054B50);
  for (uint32_t v : {0u, 0u, count, count}) Put16(b, v);
  Put32(b, uint32_t(directory.size()));
  Put32(b, directoryOffset);
  Put16(b, 0);
  return b;
}

std::vector<std::string> FilesIn(const fs::path& ADir) {
  std::vector<std::string> names;
  if (fs::exists(ADir))
    for (const auto& e : fs::recursive_directory_iterator(ADir))
      if (!e.is_directory()) names.push_back(fs::relative(e.path(), ADir).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const fs::path& APath, const TBytes& AData) {
  std::ofstream(APath, std::ios::binary).write(reinterpret_cast<const char*>(AData.data()), std::streamsize(AData.size()));
}

// More than 65,535 entries need Zip64: such an archive is refused with the limit named,
// never listed in part. Exactly 65,535 entries need no Zip64 and all are read.
TEST_F(ZipTools, MoreThan65535EntriesAreRefusedNamingTheLimit) {
  const std::string script = R"PY(
import zipfile, sys, os
for n in (65535, 65536):
    with zipfile.ZipFile(os.path.join(sys.argv[1], '%d.zip' % n), 'w') as z:
        for i in range(n): z.writestr('e%d' % i, b'')
)PY";
  std::ofstream(FDir / "make.py") << script;
  int status = -1;
  const std::string made = RunCommand("python3 " + (FDir / "make.py").string() + " " + FDir.Path().string(), &status);
  ASSERT_EQ(status, 0) << made;

  TVantrelZipFile zip;
  zip.Open((FDir / "65535.zip").string(), zmRead);
  EXPECT_EQ(zip.FileCount(), 65535);
  EXPECT_EQ(zip.FileName(65534), "e65534");
  zip.Close();
  const std::string error = ZipError([&] { zip.Open((FDir / "65536.zip").string(), zmRead); });
  EXPECT_EQ(error, "Zip archive uses Zip64 (more than 65,535 entries, or 4 GiB or more), which is not read");
  EXPECT_EQ(zip.Mode(), zmClosed);
}

// A writer that cut the count to 16 bits without writing Zip64 records: the directory
// holds more headers than the end record counts.
TEST(Zip, ADirectoryWithMoreEntriesThanCountedIsRefused) {
  TBytesStream s(RawArchive({{"a", {1}}, {"b", {2}}, {"c", {3}}}, 1));
  TVantrelZipFile zip;
  EXPECT_EQ(ZipError([&] { zip.Open(s, zmRead); }),
            "Zip archive's directory holds more entries than the 1 its end record counts "
            "(more than 65,535 entries need Zip64, which is not read)");
  TBytesStream counted(RawArchive({{"a", {1}}, {"b", {2}}, {"c", {3}}}));
  zip.Open(counted, zmRead);
  EXPECT_EQ(zip.FileCount(), 3);
}

// Data before the archive: a self-extractor's program, or an archive inside a larger
// stream. Offsets count from the archive's start (as "cat stub a.zip" leaves them) or
// from the file's start (as "zip -A" adjusts them); both open, read, extract and update.
TEST_F(ZipTools, ArchivesWithDataBeforeThemOpen) {
  const std::string script = R"PY(
import zipfile, sys, os
with zipfile.ZipFile(os.path.join(sys.argv[1], 'plain.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('one.txt', b'first entry' * 100)
    z.writestr('dir/two.bin', bytes(range(256)) * 40)
    z.comment = b'prefixed'
)PY";
  std::ofstream(FDir / "make.py") << script;
  int status = -1;
  const std::string made = RunCommand("python3 " + (FDir / "make.py").string() + " " + FDir.Path().string(), &status);
  ASSERT_EQ(status, 0) << made;
  TBytes stub(5000, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  for (size_t i = 2; i < stub.size(); ++i) stub[i] = uint8_t(i * 7);
  TBytes prefixed = stub;
  const TBytes plain = FileBytes(FDir / "plain.zip");
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());
  WriteFile(FDir / "sfx.zip", prefixed);
  RunCommand("cd " + FDir.Path().string() + " && cp sfx.zip adjusted.zip && zip -q -A adjusted.zip");

  TBytes two;
  for (int i = 0; i < 256 * 40; ++i) two.push_back(uint8_t(i));
  TBytes one;
  for (int i = 0; i < 100; ++i) one.insert(one.end(), {'f', 'i', 'r', 's', 't', ' ', 'e', 'n', 't', 'r', 'y'});
  auto check = [&](TVantrelZipFile& AZip, const std::string& AWhat) {
    ASSERT_EQ(AZip.FileNames(), (std::vector<std::string>{"one.txt", "dir/two.bin"})) << AWhat;
    EXPECT_EQ(AZip.Comment(), "prefixed") << AWhat;
    TBytes out;
    AZip.Read("one.txt", out);
    EXPECT_EQ(out, one) << AWhat;
    AZip.Read("dir/two.bin", out);
    EXPECT_EQ(out, two) << AWhat;
  };
  for (const char* name : {"sfx.zip", "adjusted.zip"}) {
    if (!fs::exists(FDir / name)) continue;
    TVantrelZipFile zip;
    zip.Open((FDir / name).string(), zmRead);
    check(zip, name);
    zip.ExtractAll((FDir / ("x-" + std::string(name))).string());
    EXPECT_EQ(FileBytes(FDir / ("x-" + std::string(name)) / "dir/two.bin"), two);
  }
  // In memory, read from any position of the stream.
  {
    TBytesStream s(prefixed);
    s.SetPosition(stub.size());
    TVantrelZipFile zip;
    zip.Open(s, zmRead);
    check(zip, "stream at the archive");
    s.SetPosition(0);
    zip.Open(s, zmRead);
    check(zip, "stream at 0");
  }
  // Updated in place: the prefix stays, other readers read the result.
  {
    TVantrelZipFile zip;
    zip.Open((FDir / "sfx.zip").string(), zmReadWrite);
    zip.Add(TBytes{'n', 'e', 'w'}, "three.txt");
    RemoveZipEntry(zip, "one.txt");
    zip.Close();
  }
  const TBytes updated = FileBytes(FDir / "sfx.zip");
  EXPECT_EQ(TBytes(updated.begin(), updated.begin() + std::ptrdiff_t(stub.size())), stub);
  const std::string py = RunCommand(
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip(), z.namelist(), "
      "z.read('three.txt'), len(z.read('dir/two.bin')))\" " + (FDir / "sfx.zip").string(), &status);
  EXPECT_EQ(py, "None ['dir/two.bin', 'three.txt'] b'new' 10240\n");
  // A new archive written into a stream after other data counts its offsets from its start.
  TBytesStream s;
  s.WriteBuffer(stub.data(), int64_t(stub.size()));
  {
    TVantrelZipFile zip;
    zip.Open(s, zmWrite);
    zip.Add(one, "one.txt");
    zip.Close();
  }
  const TBytes written = s.Bytes();
  EXPECT_EQ(TBytes(written.begin(), written.begin() + std::ptrdiff_t(stub.size())), stub);
  EXPECT_EQ(written[stub.size()], 'P');
  TVantrelZipFile zip;
  zip.Open(s, zmRead);
  EXPECT_EQ(zip.FileInfo(0).LocalHeaderOffset, 0u);
  TBytes out;
  zip.Read(0, out);
  EXPECT_EQ(out, one);
}

// Encrypted entries and methods without a handler are refused by name, before any
// file is made; a failed extraction leaves neither an empty nor a partial file, and
// keeps a file of that name that was there before.
TEST_F(ZipTools, EncryptedAndUnsupportedEntriesAreNamedAndLeaveNoFile) {
  std::ofstream(FDir / "p.txt") << std::string(5000, 'z');
  int status = -1;
  std::string made = RunCommand("cd " + FDir.Path().string() + " && zip -q -P secret enc.zip p.txt", &status);
  ASSERT_EQ(status, 0) << made;
  const std::string script = R"PY(
import zipfile, sys, os
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, 'bz.zip'), 'w', zipfile.ZIP_BZIP2) as z:
    z.writestr('bz.txt', b'b' * 5000)
with zipfile.ZipFile(os.path.join(d, 'lzma.zip'), 'w', zipfile.ZIP_LZMA) as z:
    z.writestr('sub/lzma.txt', b'l' * 5000)
)PY";
  std::ofstream(FDir / "make.py") << script;
  made = RunCommand("python3 " + (FDir / "make.py").string() + " " + FDir.Path().string(), &status);
  ASSERT_EQ(status, 0) << made;

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"enc.zip", "Zip entry \"p.txt\" is encrypted (traditional PKWARE encryption), which is not supported"},
      {"bz.zip", "Zip entry \"bz.txt\" uses compression method 12 (BZIP2), which is not supported"},
      {"lzma.zip", "Zip entry \"sub/lzma.txt\" uses compression method 14 (LZMA), which is not supported"},
  };
  for (const auto& [archive, message] : cases) {
    TVantrelZipFile zip;
    zip.Open((FDir / archive).string(), zmRead);
    TBytes bytes;
    EXPECT_EQ(ZipError([&] { zip.Read(0, bytes); }), message);
    TBytesStream stream;
    EXPECT_EQ(ZipError([&] { zip.Extract(0, stream); }), message);
    EXPECT_EQ(stream.Size(), 0);
    const fs::path out = FDir / ("out-" + archive);
    EXPECT_EQ(ZipError([&] { zip.ExtractAll(out.string()); }), message);
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{}) << archive;
  }

  // Data that fail their CRC-32 half way: no partial file, and the earlier file stays.
  TBytes bad = MakeArchive({{"good.txt", Pattern(10)}, {"bad.txt", Pattern(300000)}}, zcStored);
  bad[bad.size() - 22 - 2 * 46 - 15 - 1000] ^= 0x20;  // inside bad.txt's data
  TBytesStream s(bad);
  TVantrelZipFile zip;
  zip.Open(s, zmRead);
  const fs::path out = FDir / "out-crc";
  fs::create_directories(out);
  std::ofstream(out / "bad.txt") << "kept";
  EXPECT_EQ(ZipError([&] { zip.ExtractAll(out.string()); }), "CRC-32 mismatch in zip entry \"bad.txt\"");
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"bad.txt", "good.txt"}));
  EXPECT_EQ(FileBytes(out / "bad.txt"), (TBytes{'k', 'e', 'p', 't'}));
}

// Bit 0 set by hand on an entry of a known method: refused as encrypted, not as a
// CRC-32 mismatch.
TEST(Zip, TheEncryptionFlagIsRefusedWhateverTheMethod) {
  TBytesStream s(RawArchive({{"secret.txt", Pattern(100), ZipFlagEncrypted}}));
  TVantrelZipFile zip;
  zip.Open(s, zmRead);
  TBytes out;
  EXPECT_EQ(ZipError([&] { zip.Read(0, out); }),
            "Zip entry \"secret.txt\" is encrypted (traditional PKWARE encryption), which is not supported");
}

// Method numbers that no handler takes are named with their whole number and no
// method's name: the registry is keyed by bytes, and 4096 or 264 are neither Stored nor
// Deflated however their low byte reads.
TEST(Zip, UnsupportedMethodsAreNamedByTheirWholeNumber) {
  const struct {
    uint16_t Method;
    const char* Text;
  } cases[] = {{12, "12 (BZIP2)"}, {4096, "4096 (Unknown)"}, {264, "264 (Unknown)"}, {99, "99 (AES)"}};
  for (const auto& c : cases) {
    TBytes bytes = MakeArchive({{"p.txt", Pattern(100)}}, zcStored);
    const size_t central = CentralRecord(bytes, 0);
    std::memcpy(&bytes[8], &c.Method, 2);  // the local header's
    std::memcpy(&bytes[central + 10], &c.Method, 2);
    TBytesStream s(bytes);
    TVantrelZipFile zip;
    zip.Open(s, zmRead);
    TBytes out;
    EXPECT_EQ(ZipError([&] { zip.Read(0, out); }),
              std::string("Zip entry \"p.txt\" uses compression method ") + c.Text + ", which is not supported");
  }
  // Nor does the core Add write data of one method under the number of another.
  TBytesStream s;
  TVantrelZipFile zip;
  zip.Open(s, zmWrite);
  TZipHeader header;
  header.CompressionMethod = 4096;
  header.FileName = {'x'};
  TBytesStream data(Pattern(10));
  EXPECT_THROW(zip.Add(data, header), Exception);
  EXPECT_EQ(zip.FileCount(), 0);
}

// A data descriptor's CRC-32 is checked, with or without its signature, in archives
// written by Python's zipfile to a stream that cannot seek and in ones written here.
TEST_F(ZipTools, DataDescriptorCrcIsChecked) {
  const std::string script = R"PY(
import zipfile, io, sys, os
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
for method, name in ((zipfile.ZIP_STORED, 'stored'), (zipfile.ZIP_DEFLATED, 'deflated')):
    with open(os.path.join(sys.argv[1], name + '.zip'), 'wb') as f:
        with zipfile.ZipFile(Unseekable(f), 'w', compression=method) as z:
            with z.open('a.bin', 'w') as e: e.write(b'descriptor' * 500)
            with z.open('b.bin', 'w') as e: e.write(b'second' * 10)
)PY";
  std::ofstream(FDir / "make.py") << script;
  int status = -1;
  const std::string made = RunCommand("python3 " + (FDir / "make.py").string() + " " + FDir.Path().string(), &status);
  ASSERT_EQ(status, 0) << made;
  for (const char* name : {"stored.zip", "deflated.zip"}) {
    TBytes archive = FileBytes(FDir / name);
    TBytes out;
    {
      TBytesStream s(archive);
      TVantrelZipFile zip;
      zip.Open(s, zmRead);
      ASSERT_TRUE(zip.FileInfo(0).Flag & ZipFlagDataDescriptor);
      zip.Read(0, out);  // intact: reads
      zip.Read(1, out);
    }
    // The first entry's descriptor sits right before the second local header.
    TBytesStream s(archive);
    TVantrelZipFile zip;
    zip.Open(s, zmRead);
    const size_t descriptor = zip.FileInfo(1).LocalHeaderOffset - 16;
    ASSERT_EQ(archive[descriptor], 'P');
    zip.Close();
    archive[descriptor + 4] ^= 0x01;  // its CRC-32; the directory's stays right
    TBytesStream bad(archive);
    zip.Open(bad, zmRead);
    EXPECT_EQ(ZipError([&] { zip.Read(0, out); }), "CRC-32 mismatch in the data descriptor of zip entry \"a.bin\"") << name;
    zip.Read(1, out);
    EXPECT_EQ(out.size(), 60u);
  }

  // Descriptors without signature, as some writers leave them.
  const TBytes data = Pattern(1000);
  TBytesStream good(RawArchive({{"x", data, 0, 0, 0x00210000, TRawEntry::Unsigned}, {"y", {1}, 0, 0, 0x00210000, TRawEntry::Signed}}));
  TVantrelZipFile zip;
  zip.Open(good, zmRead);
  TBytes out;
  zip.Read(0, out);
  EXPECT_EQ(out, data);
  zip.Read(1, out);
  EXPECT_EQ(out, TBytes{1});
  for (auto kind : {TRawEntry::Unsigned, TRawEntry::Signed}) {
    TBytesStream bad(RawArchive({{"x", data, 0, 0, 0x00210000, kind, 0x12345678}}));
    zip.Open(bad, zmRead);
    EXPECT_EQ(ZipError([&] { zip.Read(0, out); }), "CRC-32 mismatch in the data descriptor of zip entry \"x\"");
  }
}

// DOS date and time 0 (no time, as some tools write) reports and extracts as the
// earliest representable time; other out-of-range fields take their nearest value.
TEST(Zip, ZipDatesOfZero) {
  EXPECT_EQ(ZipDateTimeToDateTime(0), EncodeDateTime(1980, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(ZipDateTimeToDateTime(((2001u - 1980) << 25) | (2u << 21) | (30u << 16) | (25u << 11) | (61u << 5) | 31u),
            EncodeDateTime(2001, 2, 28, 23, 59, 58, 0));
  const uint32_t y2k = (((2000u - 1980) << 9 | 2u << 5 | 29u) << 16) | (13u << 11 | 14u << 5 | 8u);
  EXPECT_EQ(ZipDateTimeToDateTime(y2k), EncodeDateTime(2000, 2, 29, 13, 14, 16, 0));

  testing::TempDir dir;
  TBytesStream s(RawArchive({{"zero.txt", Pattern(5), 0, 0, 0}, {"y2k.txt", Pattern(5), 0, 0, y2k}}));
  TVantrelZipFile zip;
  zip.Open(s, zmRead);
  EXPECT_EQ(zip.FileDateTime(0), EncodeDate(1980, 1, 1));
  EXPECT_EQ(zip.FileDateTime(1), EncodeDateTime(2000, 2, 29, 13, 14, 16, 0));
  zip.ExtractAll(dir.Path().string());
  TDateTime written = 0;
  ASSERT_TRUE(FileGetLastWriteTime((dir / "zero.txt").string(), written));
  EXPECT_NEAR(written, EncodeDate(1980, 1, 1), 1.0 / 86400);
  ASSERT_TRUE(FileGetLastWriteTime((dir / "y2k.txt").string(), written));
  EXPECT_NEAR(written, EncodeDateTime(2000, 2, 29, 13, 14, 16, 0), 1.0 / 86400);
}

}  // namespace
}  // namespace vantrel
