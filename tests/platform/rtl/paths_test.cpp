/*
 * Tests the file-system and small runtime helpers: path splitting for '/' and '\\', file and
 * folder queries on a temporary directory, attributes and times, wildcard masks and recursive
 * listing, well-known folders, URL encoding, GUID text and the seeded random generator. Each test
 * that touches the disk works inside its own testing::TempDir.
 */
#include "platform/rtl/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

TEST(FileNames, BothSeparators) {
  struct Case {
    const char* Path;
    const char* Name;
    const char* Dir;
    const char* Ext;
  };
  // The extension comes only from the last dot of the final name, so "dir.d/noext" has none. For
  // "/" the name is empty and the whole text is the directory.
  const Case LCases[] = {
      {"models/tree.v3d", "tree.v3d", "models/", ".v3d"},
      {"C:\\assets\\Tex.DDS", "Tex.DDS", "C:\\assets\\", ".DDS"},
      {"a\\b/c.tar.gz", "c.tar.gz", "a\\b/", ".gz"},
      {"dir.d/noext", "noext", "dir.d/", ""},
      {"plain", "plain", "", ""},
      {"/", "", "/", ""},
  };
  for (const Case& C : LCases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(ExtractFileName(C.Path), C.Name);
    EXPECT_EQ(ExtractFilePath(C.Path), C.Dir);
    EXPECT_EQ(ExtractFileExt(C.Path), C.Ext);
  }
  EXPECT_EQ(ExtractFileDir("a/b/c.txt"), "a/b");
  // The root separator is kept rather than trimmed to an empty directory.
  EXPECT_EQ(ExtractFileDir("/c.txt"), "/");
  EXPECT_EQ(ChangeFileExt("dir.d/model.dae", ".v3d"), "dir.d/model.v3d");
  EXPECT_EQ(ChangeFileExt("dir.d/model", ".v3d"), "dir.d/model.v3d");
  // An empty new extension strips the old one.
  EXPECT_EQ(ChangeFileExt("model.dae", ""), "model");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
  // A trailing backslash already counts as a delimiter, so nothing is added.
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\"), "a\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a/"), "a");
  EXPECT_TRUE(IsRelativePath("a/b"));
  EXPECT_FALSE(IsRelativePath("/a"));
  EXPECT_FALSE(IsRelativePath("\\a"));
  // A drive letter makes the path absolute even in lowercase.
  EXPECT_FALSE(IsRelativePath("c:\\a"));
  EXPECT_EQ(TPath::Combine("a", "b.txt"), "a/b.txt");
  // An absolute second part replaces the first part entirely.
  EXPECT_EQ(TPath::Combine("a/", "/abs"), "/abs");
  EXPECT_EQ(TPath::GetFileNameWithoutExtension("x/y.tar.gz"), "y.tar");
}

TEST(Files, ExistenceLinksAndFolders) {
  testing::TempDir LDir;
  const std::string LFile = (LDir / "f.txt").string();
  std::ofstream(LFile) << "x";
  const std::string LLink = (LDir / "link").string();
  const std::string LDangling = (LDir / "dangling").string();
  std::filesystem::create_symlink(LFile, LLink);
  std::filesystem::create_symlink(LDir / "nothing", LDangling);
  EXPECT_TRUE(FileExists(LFile));
  // FileExists follows links: a link to a file counts, a dangling link does not, and a directory
  // is not a file.
  EXPECT_TRUE(FileExists(LLink));
  EXPECT_FALSE(FileExists(LDangling));
  EXPECT_FALSE(FileExists(LDir.Path().string()));
  EXPECT_TRUE(DirectoryExists(LDir.Path().string()));
  EXPECT_FALSE(DirectoryExists(LFile));
  const std::string LDeep = (LDir / "a/b/c/").string();
  EXPECT_TRUE(ForceDirectories(LDeep));
  EXPECT_TRUE(ForceDirectories(LDeep));  // already there
  EXPECT_TRUE(DirectoryExists(LDeep));
  // Creating a folder fails when an ordinary file stands in its path, but an empty path raises
  // EInOutError instead.
  EXPECT_FALSE(ForceDirectories(LFile + "/sub"));  // a file stands in the way
  EXPECT_THROW(ForceDirectories(""), EInOutError);
  EXPECT_TRUE(DeleteFile(LFile));
  // Deleting a missing file reports false rather than raising.
  EXPECT_FALSE(DeleteFile(LFile));
}

TEST(Files, AttributesAndTimes) {
  testing::TempDir LDir;
  const std::string LFile = (LDir / ".hidden").string();
  std::ofstream(LFile) << "x";
  // A leading dot makes the file report hidden, along with archive. A missing path gives -1.
  EXPECT_EQ(FileGetAttr(LFile), faArchive | faHidden);
  EXPECT_EQ(FileGetAttr(LDir.Path().string()), faDirectory);
  EXPECT_EQ(FileGetAttr((LDir / "missing").string()), -1);
  EXPECT_TRUE(FileSetAttr(LFile, faReadOnly));
  EXPECT_EQ(FileGetAttr(LFile) & faReadOnly, faReadOnly);
  // Setting attribute 0 clears the read-only flag again.
  EXPECT_TRUE(FileSetAttr(LFile, 0));
  EXPECT_EQ(FileGetAttr(LFile) & faReadOnly, 0);
  const TDateTime LWhen = EncodeDateTime(2015, 7, 1, 12, 30, 10, 0);
  ASSERT_TRUE(FileSetLastWriteTime(LFile, LWhen));
  TDateTime LRead = 0;
  ASSERT_TRUE(FileGetLastWriteTime(LFile, LRead));
  // The write time round-trips to the second.
  EXPECT_EQ(DateTimeToStr(LRead), "2015-07-01 12:30:10");
  EXPECT_TRUE(FileGetCreationTime(LFile, LRead));
  EXPECT_FALSE(FileGetLastWriteTime((LDir / "missing").string(), LRead));
}

TEST(Files, MasksAndListing) {
  // Masks match case-insensitively. '?' stands for exactly one character, '*' for any run
  // including none, and an empty mask matches every name.
  const std::tuple<const char*, const char*, bool> LCases[] = {
      {"model.DAE", "*.dae", true},     {"model.dae", "*.da", false},    {"a.txt", "?.txt", true},
      {"ab.txt", "?.txt", false},       {"anything", "", true},          {"x", "*", true},
      {"abcabc", "*bc*bc", true},       {"abc", "abc*?", false},         {"\xC3\xA4.png", "\xC3\x84.*", true}};
  for (auto [Name, Mask, Expected] : LCases) EXPECT_EQ(MatchesMask(Name, Mask), Expected) << Name << " " << Mask;
  // The name has no 'b', so the answer is false. The many stars must not make matching take
  // exponential time.
  EXPECT_FALSE(MatchesMask(std::string(200, 'a'), std::string(60, '*') + "a*a*a*a*a*a*a*a*b"));  // no blow-up
  testing::TempDir LDir;
  ForceDirectories((LDir / "sub/deeper").string());
  for (const char* N : {"b.dae", "a.txt", "sub/c.DAE", "sub/deeper/d.dae"}) std::ofstream((LDir / N).string()) << N;
  const std::string R = LDir.Path().string();
  // Listing is recursive by default, applies the mask case-insensitively and returns full paths in
  // this order.
  EXPECT_EQ(GetFiles(R, "*.dae"), (std::vector<std::string>{R + "/b.dae", R + "/sub/c.DAE", R + "/sub/deeper/d.dae"}));
  // With recursion off, only the top folder's files are listed.
  EXPECT_EQ(GetFiles(R, "*", false), (std::vector<std::string>{R + "/a.txt", R + "/b.dae"}));
  EXPECT_TRUE(GetFiles(R + "/missing").empty());
}

TEST(Files, WellKnownFoldersAndRandomNames) {
  EXPECT_FALSE(TPath::GetHomePath().empty());
  EXPECT_TRUE(DirectoryExists(TPath::GetTempPath()));
  EXPECT_TRUE(DirectoryExists(TPath::GetLibraryPath()));
  EXPECT_FALSE(IsRelativePath(TPath::GetPublicPath()));
  EXPECT_FALSE(TPath::GetDocumentsPath().empty());
  std::set<std::string> LNames;
  for (int I = 0; I < 50; ++I) {
    const std::string N = TPath::GetRandomFileName();
    // Names take an eight-character stem, a dot at index 8 and a three-character extension, and 50
    // draws give 50 distinct names.
    ASSERT_EQ(N.size(), 12u);
    EXPECT_EQ(N[8], '.');
    LNames.insert(N);
  }
  EXPECT_EQ(LNames.size(), 50u);
}

TEST(URLEncoding, Examples) {
  const std::pair<const char*, const char*> LCases[] = {
      {"AZaz09@!$'()*-._", "AZaz09@!$'()*-._"},
      {"a b", "a+b"},
      {"x=1&y=2/3", "x%3D1%26y%3D2%2F3"},
      {"100%", "100%25"},
      {"\xC3\xA4\xE2\x82\xAC", "%C3%A4%E2%82%AC"},
      {"~#+", "%7E%23%2B"},
      {"", ""},
  };
  for (auto [Plain, Encoded] : LCases) {
    EXPECT_EQ(TURLEncoding::Encode(Plain), Encoded);
    EXPECT_EQ(TURLEncoding::Decode(Encoded), Plain);
  }
  // Decoding accepts lowercase hex digits.
  EXPECT_EQ(TURLEncoding::Decode("%c3%a4"), "\xC3\xA4");
  // A '%' without two hex digits after it raises EConvertError.
  for (const char* LBad : {"%", "%4", "abc%G1", "%%41", "x%4"}) EXPECT_THROW(TURLEncoding::Decode(LBad), EConvertError) << LBad;
}

TEST(GUID, TextAndParsing) {
  const TGUID G = TGUID::NewGuid();
  const std::string T = G.ToString();
  // 38 characters means 32 hex digits, four dashes and two braces. Index 15 holds the version
  // digit and index 20 the variant digit.
  ASSERT_EQ(T.size(), 38u);
  EXPECT_EQ(T[15], '4');  // version
  EXPECT_NE(std::string("89AB").find(T[20]), std::string::npos);  // variant
  EXPECT_EQ(T, UpperCase(T));
  EXPECT_EQ(TGUID::Create(T), G);
  EXPECT_NE(TGUID::NewGuid(), G);
  // Parsing accepts mixed case and fills D1, D2 and the D4 bytes from the text in order.
  const TGUID P = TGUID::Create("{0123abcd-4567-89ab-cdef-0123456789AB}");
  EXPECT_EQ(P.D1, 0x0123ABCDu);
  EXPECT_EQ(P.D2, 0x4567);
  EXPECT_EQ(P.D4[0], 0xCD);
  EXPECT_EQ(P.D4[7], 0xAB);
  EXPECT_EQ(P.ToString(), "{0123ABCD-4567-89AB-CDEF-0123456789AB}");
  EXPECT_TRUE(TGUID::Empty().IsEmpty());
  EXPECT_EQ(TGUID::Empty().ToString(), "{00000000-0000-0000-0000-000000000000}");
  // Rejected forms include empty text, missing braces, a non-hex digit, a wrong separator and a
  // missing closing brace.
  for (const char* LBad : {"", "0123ABCD-4567-89AB-CDEF-0123456789AB", "{0123ABCD-4567-89AB-CDEF-0123456789AG}",
                           "{0123ABCD+4567-89AB-CDEF-0123456789AB}", "{0123ABCD-4567-89AB-CDEF-0123456789AB"})
    EXPECT_THROW(TGUID::Create(LBad), EConvertError) << LBad;
}

TEST(Random, RangesAndSeeds) {
  RandSeed(42);
  std::vector<int> LFirst;
  for (int I = 0; I < 20; ++I) LFirst.push_back(Random(1000));
  // Reseeding with the same value replays the same sequence.
  RandSeed(42);
  for (int I = 0; I < 20; ++I) EXPECT_EQ(Random(1000), LFirst[I]);
  std::set<int> LSeen;
  for (int I = 0; I < 2000; ++I) {
    const int R = Random(10);
    ASSERT_GE(R, 0);
    ASSERT_LT(R, 10);
    LSeen.insert(R);
    // The bounds are given high-first here, yet results still fall in [-3, 5).
    const int Q = RandomRange(5, -3);
    ASSERT_GE(Q, -3);
    ASSERT_LT(Q, 5);
    const double D = Random();
    ASSERT_GE(D, 0.0);
    ASSERT_LT(D, 1.0);
  }
  // In 2000 draws every value from 0 to 9 appears.
  EXPECT_EQ(LSeen.size(), 10u);
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(RandomRange(7, 7), 7);
  // The full int range is handled, and the result stays below the upper bound.
  const int W = RandomRange(INT32_MIN, INT32_MAX);
  EXPECT_LT(W, INT32_MAX);
  // This leaves the generator reseeded instead of on the fixed seed 42.
  Randomize();
}

}  // namespace
}  // namespace vantrel
