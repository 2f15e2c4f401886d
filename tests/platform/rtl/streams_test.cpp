#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/rtl/strings.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

std::vector<uint8_t> Iota(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
  return v;
}

TEST(MemoryStream, WriteSeekReadAndGapsAreZeroFilled) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Seek(10, soBeginning), 10);
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Memory()[5], 0);
  EXPECT_EQ(s.Seek(-1, soEnd), 10);
  EXPECT_EQ(s.Seek(-2, soCurrent), 8);
  s.SetPosition(0);
  char buf[4] = {};
  EXPECT_EQ(s.Read(buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  // Reading past the end gives a short count; ReadBuffer turns that into the read error.
  s.SetPosition(9);
  EXPECT_EQ(s.Read(buf, 4), 2);
  s.SetPosition(9);
  try {
    s.ReadBuffer(buf, 4);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  s.SetSize(2);
  EXPECT_EQ(s.Size(), 2);
  EXPECT_EQ(s.Position(), 2);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
}

// Bytes written in place through Claim and Commit read as written ones do: a gap before
// them reads zeros, room claimed but not committed is not part of the stream, and a
// stream cut short and grown again reads zeros, not the bytes it had.
TEST(MemoryStream, BytesWrittenInPlaceAndRegrownSizesReadAsWritten) {
  TBytesStream s;
  s.WriteBuffer("abc", 3);
  s.SetSize(1);
  s.SetSize(3);
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'a', 0, 0}));
  s.Seek(5, soBeginning);
  uint8_t* LPlace = s.Claim(1 << 20);
  std::memcpy(LPlace, "wxyz", 4);
  s.Commit(4);
  EXPECT_EQ(s.Position(), 9);
  EXPECT_EQ(s.Size(), 9);
  EXPECT_GE(s.Capacity(), 5 + (1 << 20));
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'a', 0, 0, 0, 0, 'w', 'x', 'y', 'z'}));
  // Claimed again at the end and given up: nothing changes.
  s.Claim(16);
  s.Commit(0);
  EXPECT_EQ(s.Size(), 9);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Bytes().back(), '!');
  EXPECT_EQ(s.Size(), 10);
}

// A stream that grows by small writes past the sizes where its memory moves to larger
// pages keeps every byte, and a gap or a regrown end in such memory reads zeros.
TEST(MemoryStream, LargeStreamsGrownInSmallStepsKeepEveryByte) {
  const auto LData = Iota(24 * 1024 * 1024 + 333);
  TBytesStream s;
  size_t LDone = 0;
  for (size_t LStep = 1; LDone < LData.size(); LStep = LStep * 7 % 65521 + 1) {
    const size_t LCount = std::min(LStep, LData.size() - LDone);
    if (LDone % 3 == 0) {
      s.WriteBuffer(LData.data() + LDone, int64_t(LCount));
    } else {
      std::memcpy(s.Claim(int64_t(LCount)), LData.data() + LDone, LCount);
      s.Commit(int64_t(LCount));
    }
    LDone += LCount;
  }
  EXPECT_EQ(s.Bytes(), LData);
  s.Seek(int64_t(LData.size()) + (9 << 20), soBeginning);
  s.WriteBuffer("!", 1);
  s.SetSize(int64_t(LData.size()) + 1);
  s.SetSize(int64_t(LData.size()) + (20 << 20));
  const std::vector<uint8_t>& LBytes = s.Bytes();
  ASSERT_EQ(LBytes.size(), LData.size() + (20 << 20));
  EXPECT_TRUE(std::equal(LData.begin(), LData.end(), LBytes.begin()));
  EXPECT_TRUE(std::all_of(LBytes.begin() + int64_t(LData.size()), LBytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Streams, ReadOnlyViewRefusesWrites) {
  const auto data = Iota(10);
  TPointerStream s(data.data(), 10);
  uint8_t b = 0;
  s.Seek(4, soBeginning);
  s.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[4]);
  try {
    s.WriteBuffer(&b, 1);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  EXPECT_THROW(s.SetSize(3), EStreamError);
}

TEST(Streams, CopyFromWholeSourceAndPart) {
  const auto data = Iota(3 * 1024 * 1024 + 17);  // more than one copy block
  TBytesStream src(data);
  src.SetPosition(100);
  TBytesStream all;
  EXPECT_EQ(all.CopyFrom(src, 0), int64_t(data.size()));
  EXPECT_EQ(all.Bytes(), data);

  src.SetPosition(5);
  TBytesStream part;
  EXPECT_EQ(part.CopyFrom(src, 10), 10);
  EXPECT_EQ(part.Bytes(), std::vector<uint8_t>(data.begin() + 5, data.begin() + 15));
  src.SetPosition(int64_t(data.size()) - 3);
  EXPECT_THROW(part.CopyFrom(src, 10), EReadError);
}

TEST(Streams, StringStreamHoldsUTF8) {
  TStringStream s("Grüße");
  EXPECT_EQ(s.Size(), 7);
  s.Seek(0, soEnd);
  s.WriteString("!");
  EXPECT_EQ(s.DataString(), "Grüße!");
}

TEST(FileStream, ModesAndErrors) {
  testing::TempDir dir;
  const std::string name = (dir / "a.bin").string();
  {
    TFileStream f(name, fmCreate);
    f.WriteData<uint32_t>(0x11223344);
    f.WriteBuffer("xyz", 3);
    EXPECT_EQ(f.Size(), 7);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    uint32_t v = 0;
    f.ReadData(v);
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_THROW(f.WriteBuffer("q", 1), EWriteError);
  }
  {
    TFileStream f(name, fmOpenReadWrite | fmShareDenyNone);
    f.Seek(0, soEnd);
    f.WriteBuffer("!", 1);
    f.SetSize(5);
    EXPECT_EQ(f.Size(), 5);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Memory()[4], 'x');

  const std::string missing = (dir / "missing" / "b.bin").string();
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << e.Message();
  }
  EXPECT_THROW(TFileStream(missing, fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(dir.Path().string(), fmOpenRead), EFOpenError);
}

// Files in a folder.
size_t FilesIn(const std::filesystem::path& AFolder) {
  return size_t(std::distance(std::filesystem::directory_iterator(AFolder), std::filesystem::directory_iterator()));
}

TEST(FileStream, WholeFileWritesReplaceTheFileOrLeaveItAsItWas) {
  testing::TempDir dir;
  const std::string name = (dir / "save.dat").string();
  const auto Write = [&](const std::string& AName, const std::string& AText) {
    WriteFileWhole(AName, [&](TStream& AStream) { AStream.WriteBuffer(AText.data(), int64_t(AText.size())); });
  };
  Write(name, "first");
  EXPECT_EQ(testing::FileBytes(name), "first");
  ::chmod(name.c_str(), 0640);
  struct TCase {
    const char* What;
    std::function<void()> Attempt;
  } const failures[] = {
      {"a writer that raises",
       [&] {
         WriteFileWhole(name, [](TStream& AStream) {
           AStream.WriteBuffer("half", 4);
           throw EAbort("stopped");
         });
       }},
      {"a full disk",
       [&] {
         testing::TFileSizeLimit LLimit(4096);
         Write(name, std::string(65536, 'x'));
       }},
  };
  for (const TCase& failure : failures) {
    EXPECT_THROW(failure.Attempt(), Exception) << failure.What;
    EXPECT_EQ(testing::FileBytes(name), "first") << failure.What;
    EXPECT_EQ(FilesIn(dir.Path()), 1u) << failure.What;  // nothing left beside it
  }
  // A write that goes through replaces it whole, with its permissions.
  Write(name, "second, longer");
  EXPECT_EQ(testing::FileBytes(name), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
  // A link is followed: the file behind it is replaced, the link stays.
  const std::string link = (dir / "link.dat").string();
  ASSERT_EQ(::symlink(name.c_str(), link.c_str()), 0);
  Write(link, "third");
  EXPECT_EQ(testing::FileBytes(name), "third");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // What cannot be written is refused as opening it would be, naming the file.
  const std::string missing = (dir / "missing" / "b.dat").string();
  EXPECT_EQ(testing::RaisedMessage([&] { Write(missing, "x"); }).rfind("Cannot create file \"" + missing + "\". ", 0), 0u);
  EXPECT_THROW(Write(dir.Path().string(), "x"), EFCreateError);
  if (::geteuid() != 0) {  // the superuser may write anything
    ::chmod(name.c_str(), 0440);
    EXPECT_THROW(Write(name, "fourth"), EFCreateError);
    EXPECT_EQ(testing::FileBytes(name), "third");
  }
  EXPECT_EQ(FilesIn(dir.Path()), 2u);
}

// A memory stream's and a string list's file saves are whole or leave the old file.
TEST(FileStream, MemoryStreamAndStringListSavesFailingPartWayKeepTheOldFile) {
  testing::TempDir dir;
  TMemoryStream memory;
  memory.WriteBuffer(std::string(4096, 'm').data(), 4096);
  TStringList lines;
  for (int i = 0; i < 200; ++i) lines.Add("line " + std::to_string(i));
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> saves = {
      {"memory stream", [&](const std::string& AName) { memory.SaveToFile(AName); }},
      {"string list", [&](const std::string& AName) { lines.SaveToFile(AName); }},
  };
  for (const auto& [what, save] : saves) {
    const testing::TRefusedSave result = testing::FullDiskSave((dir / what).string(), save);
    EXPECT_FALSE(result.Message.empty()) << what;
    EXPECT_TRUE(result.FileKept) << what;
  }
}

// Runs AProc as a user who is not the superuser (in a child process when this one is
// the superuser); whether it returned without raising.
bool AsOrdinaryUser(const std::function<void()>& AProc) {
  const auto Attempt = [&] {
    try {
      AProc();
      return true;
    } catch (const Exception&) {
      return false;
    }
  };
  if (::geteuid() != 0) return Attempt();
  const pid_t LChild = ::fork();
  if (LChild == 0) {
    // A child that cannot get on (a lock another thread held at the fork) ends itself
    // rather than outlive the test.
    ::alarm(120);
    const bool LDropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(LDropped && Attempt() ? 0 : 1);
  }
  int LStatus = 0;
  return LChild > 0 && ::waitpid(LChild, &LStatus, 0) == LChild && WIFEXITED(LStatus) && WEXITSTATUS(LStatus) == 0;
}

// A file made anew through a draft file of the writer's own is saved as a whole file is:
// a link keeps leading to it, it keeps its permissions, a read-only one is refused.
TEST(FileStream, ReplacingThroughADraftKeepsLinksPermissionsAndReadOnlyFiles) {
  testing::TempDir dir;
  const auto P = [&](const std::string& AName) { return (dir / AName).string(); };
  const auto Replace = [](const std::string& AName, const std::string& AText) {
    ReplaceFileThrough(AName, [&](const std::string& ADraft) { std::ofstream(ADraft) << AText; });
  };
  std::ofstream(P("real.dat")) << "old";
  ::chmod(P("real.dat").c_str(), 0640);
  std::filesystem::create_symlink("real.dat", P("link.dat"));
  Replace(P("link.dat"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(P("link.dat")));
  EXPECT_EQ(testing::FileBytes(P("real.dat")), "new");
  struct stat st {};
  ASSERT_EQ(::stat(P("real.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_THROW(ReplaceFileThrough(P("link.dat"), [](const std::string&) { throw EAbort("stopped"); }), EAbort);
  EXPECT_EQ(testing::FileBytes(P("real.dat")), "new");
  EXPECT_EQ(FilesIn(dir.Path()), 2u);
  if (::geteuid() != 0) {  // the superuser writes any file
    ::chmod(P("real.dat").c_str(), 0440);
    EXPECT_THROW(Replace(P("real.dat"), "newer"), EFCreateError);
    EXPECT_EQ(testing::FileBytes(P("real.dat")), "new");
  }
}

TEST(FileStream, WholeFileWritesKeepWhatIsNoPlainFileAndEveryNameOfIt) {
  // Each target is saved once with a writer that raises (nothing may change) and once
  // whole: it stays what it was (a pipe, a device, a file with two names, a link to a
  // file yet to come, a file in a folder that takes no new file), shows the new content
  // under every name, and no other file is left in its folder.
  testing::TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const auto P = [&](const std::string& AName) { return (dir / AName).string(); };
  const auto Write = [](const std::string& AName, const std::string& AText) {
    return testing::RaisedMessage([&] {
      WriteFileWhole(AName, [&](TStream& AStream) { AStream.WriteBuffer(AText.data(), int64_t(AText.size())); });
    });
  };
  const auto Put = [](const std::string& AName, const std::string& AText) { std::ofstream(AName) << AText; };
  const auto Refused = [](const std::string& AName) {
    return testing::RaisedMessage([&] {
      WriteFileWhole(AName, [](TStream& AStream) {
        AStream.WriteBuffer("half", 4);
        throw EAbort("refused");
      });
    });
  };
  const auto Kind = [](const std::string& AName) {
    struct stat st {};
    return ::lstat(AName.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  };
  const std::string long_name(NAME_MAX - 1, 'n');
  struct TCase {
    const char* What;
    std::function<std::string()> Make;                           // the name to save to
    std::function<void(const std::string& AText)> ExpectHolds;  // every name of it shows AText
  } const cases[] = {
      {"a pipe with a reader",
       [&] {
         EXPECT_EQ(::mkfifo(P("pipe").c_str(), 0644), 0);
         return P("pipe");
       },
       nullptr},
      {"a device",
       [&] { return ::mknod(P("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? P("null") : std::string(); },
       [&](const std::string&) { EXPECT_EQ(Kind(P("null")), unsigned(S_IFCHR)); }},
      {"a file with two names",
       [&] {
         Put(P("one"), "old");
         EXPECT_EQ(::link(P("one").c_str(), P("two").c_str()), 0);
         return P("one");
       },
       [&](const std::string& AText) {
         EXPECT_EQ(testing::FileBytes(P("one")), AText);
         EXPECT_EQ(testing::FileBytes(P("two")), AText);
       }},
      {"a link to a file yet to come",
       [&] {
         EXPECT_EQ(::symlink("coming", P("dangling").c_str()), 0);
         return P("dangling");
       },
       [&](const std::string& AText) {
         EXPECT_EQ(Kind(P("dangling")), unsigned(S_IFLNK));
         EXPECT_EQ(testing::FileBytes(P("coming")), AText);
       }},
      {"a link in another folder to a link",
       [&] {
         std::filesystem::create_directory(dir / "sub");
         Put(P("behind"), "old");
         EXPECT_EQ(::symlink("behind", P("first").c_str()), 0);
         EXPECT_EQ(::symlink("../first", P("sub/second").c_str()), 0);
         return P("sub/second");
       },
       [&](const std::string& AText) {
         EXPECT_EQ(Kind(P("first")), unsigned(S_IFLNK));
         EXPECT_EQ(Kind(P("sub/second")), unsigned(S_IFLNK));
         EXPECT_EQ(testing::FileBytes(P("behind")), AText);
       }},
      {"a name as long as names go",
       [&] {
         Put(P(long_name), "old");
         return P(long_name);
       },
       [&](const std::string& AText) { EXPECT_EQ(testing::FileBytes(P(long_name)), AText); }},
  };
  for (const TCase& c : cases) {
    const std::string name = c.Make();
    if (name.empty()) continue;  // no device may be made here
    const auto before = FilesIn(dir.Path());
    if (c.ExpectHolds) {
      EXPECT_EQ(Refused(name), "refused") << c.What;
      if (Kind(name) == S_IFREG) {
        EXPECT_EQ(testing::FileBytes(name), "old") << c.What;
      }
      EXPECT_EQ(Write(name, "new, whole"), "") << c.What;
      c.ExpectHolds("new, whole");
    } else {
      // A pipe: what a reader gets.
      const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      EXPECT_EQ(Refused(name), "refused") << c.What;
      EXPECT_EQ(Write(name, "new, whole"), "") << c.What;
      char got[64] = {};
      EXPECT_EQ(::read(reader, got, sizeof(got)), 10) << c.What;
      EXPECT_EQ(std::string(got), "new, whole") << c.What;
      ::close(reader);
      EXPECT_EQ(Kind(name), unsigned(S_IFIFO)) << c.What;
    }
    EXPECT_EQ(FilesIn(dir.Path()), before + (std::string(c.What) == "a link to a file yet to come")) << c.What;
  }
  // A pipe of this process, by the name the system gives it (as /dev/stdout is).
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  const std::string held = "/proc/self/fd/" + std::to_string(ends[1]);
  EXPECT_EQ(Refused(held), "refused");
  EXPECT_EQ(Write(held, "new, whole"), "");
  char got[64] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof(got)), 10);
  EXPECT_EQ(std::string(got), "new, whole");
  ::close(ends[0]);
  ::close(ends[1]);
  // A file that may be written, in a folder that takes no new file.
  std::filesystem::create_directory(dir / "fixed");
  Put(P("fixed/save.dat"), "old");
  ::chmod(P("fixed/save.dat").c_str(), 0666);
  ::chmod(P("fixed").c_str(), 0555);
  EXPECT_TRUE(AsOrdinaryUser([&] {
    WriteFileWhole(P("fixed/save.dat"), [](TStream& AStream) { AStream.WriteBuffer("new, whole", 10); });
  }));
  EXPECT_EQ(testing::FileBytes(P("fixed/save.dat")), "new, whole");
  EXPECT_EQ(FilesIn(dir / "fixed"), 1u);
  ::chmod(P("fixed").c_str(), 0755);
}

TEST(FileStream, WholeFileWritesFromManyThreadsAtOnceEachLandWhole) {
  // Threads save the same file and files of their own in one folder at once: every save
  // lands whole (the file shows one of them, never a mix), and nothing else is left.
  testing::TempDir dir;
  const std::string shared = (dir / "shared.dat").string();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      const std::string own = (dir / ("own" + std::to_string(t))).string();
      const std::string text(4096 + t, char('a' + t));
      for (int i = 0; i < 40; ++i) {
        try {
          WriteFileWhole(shared, [&](TStream& AStream) { AStream.WriteBuffer(text.data(), int64_t(text.size())); });
          WriteFileWhole(own, [&](TStream& AStream) { AStream.WriteBuffer(text.data(), int64_t(text.size())); });
        } catch (const Exception&) {
          ++failures;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string got = testing::FileBytes(shared);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got, std::string(got.size(), got.front()));
  EXPECT_EQ(got.size(), size_t(4096 + (got.front() - 'a')));
  EXPECT_EQ(FilesIn(dir.Path()), 7u);
}

TEST(BinaryReaderWriter, LittleEndianLayoutAndShortRead) {
  TBytesStream s;
  {
    TBinaryWriter w(s);
    w.Write(uint8_t(0xAB));
    w.Write(int16_t(-2));
    w.Write(uint32_t(0x01020304));
    w.Write(int64_t(1) << 40);
    w.Write(1.0);
    w.Write(true);
  }
  const std::vector<uint8_t> expected = {0xAB, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01,  // byte, int16, uint32
                                         0, 0, 0, 0, 0, 1, 0, 0,                     // 2^40
                                         0, 0, 0, 0, 0, 0, 0xF0, 0x3F,               // 1.0
                                         1};
  EXPECT_EQ(s.Bytes(), expected);
  s.SetPosition(0);
  TBinaryReader r(s);
  EXPECT_EQ(r.ReadByte(), 0xAB);
  EXPECT_EQ(r.ReadInt16(), -2);
  EXPECT_EQ(r.ReadUInt32(), 0x01020304u);
  EXPECT_EQ(r.ReadInt64(), int64_t(1) << 40);
  EXPECT_EQ(r.ReadDouble(), 1.0);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_THROW(r.ReadInt32(), EReadError);
  s.SetPosition(0);
  // A lying count fails on the data, not on an allocation of its size.
  EXPECT_THROW(r.ReadBytes(int64_t(1) << 40), EReadError);
}

}  // namespace
}  // namespace vantrel
