// Helpers shared by the assets manager's source files (not part of its interface).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/json.h"

namespace vantrel {

class TVantrelArchiveReference;
class TVantrelAssetsGroup;
class TVantrelAssetsGroupCollection;
class TVantrelAssetsPackage;
class TStream;

namespace assets_detail {

// Holds the reference's lock and keeps its archive open (Open/Close nest) for the life
// of the object: one step, or a unit of work of several steps.
class TArchiveUnit {
 public:
  explicit TArchiveUnit(TVantrelArchiveReference& AReference);
  ~TArchiveUnit() noexcept(false);
  TArchiveUnit(const TArchiveUnit&) = delete;
  TArchiveUnit& operator=(const TArchiveUnit&) = delete;

 private:
  TVantrelArchiveReference& FReference;
  std::unique_lock<std::recursive_mutex> FLock;
  int FUncaught;
};

// The marks a package keeps of what its own archive holds (which groups a group.json
// there describes), restored when the object goes: a save into another archive (a copy
// of it) must not change them.
class TArchiveMarks {
 public:
  explicit TArchiveMarks(TVantrelAssetsPackage* APackage);
  ~TArchiveMarks();
  TArchiveMarks(const TArchiveMarks&) = delete;
  TArchiveMarks& operator=(const TArchiveMarks&) = delete;

 private:
  std::vector<std::pair<TVantrelAssetsGroup*, bool>> FDescribed;
};

// An archive entry name split on "/" and "\" (empty parts kept).
std::vector<std::string> SplitArchivePath(std::string_view APath);
// Parts joined with "/".
std::string JoinArchivePath(const std::vector<std::string>& AParts, size_t ACount);
// Writes AValue as the package JSON text (compact, ASCII, "/" as "\/") at APath,
// replacing the entry there.
void WriteJsonEntry(TVantrelArchiveReference& AArchive, const std::string& APath, const TJSONObject& AValue);
// The JSON object of the entry at APath; null (with a log line) when it is no JSON object.
std::unique_ptr<TJSONObject> ReadJsonEntry(TVantrelArchiveReference& AArchive, const std::string& APath);
// Removes every record of APath: an archive that other tools appended to may list a name
// twice (or in another letter case), and a record left behind would be read in place of
// what replaced it.
void DeleteEntry(TVantrelArchiveReference& AArchive, const std::string& APath);
// Replaces the entry at APath (every record of it) with AData's whole content.
void ReplaceEntry(TVantrelArchiveReference& AArchive, const std::string& APath, TStream& AData);
// Replaces ATarget's content with ASize bytes of ASource from its position, in 1 MiB steps.
void CopyStreamContent(TStream& ASource, int64_t ASize, TStream& ATarget);
// Reads the groups and assets of the folders at depth ADepth of ANames (the archive's
// entries below one folder): first every such folder with a group.json gets its group
// (AGroupOfFolder, given the folder's path and name, once per folder), then every
// asset.json directly below a folder is read into the group of that folder: the one its
// group.json gave, else the one of the folder's name (ANamed). So what is read does not
// depend on where the archive lists a group.json: a folder of a group's name is read
// whether the group came before or after it, as the group's next save will be.
// ACaseless: folder names compare without regard to ASCII letter case.
void ScanGroupFolders(TVantrelArchiveReference& AArchive, const std::vector<std::string>& ANames, size_t ADepth,
                      bool ACaseless,
                      const std::function<TVantrelAssetsGroup*(const std::string&, const std::string&)>& AGroupOfFolder,
                      const std::function<TVantrelAssetsGroup*(const std::string&)>& ANamed);
// "Type", "Id" and the other JSON members read as text; empty when absent.
std::string JsonText(const TJSONObject* AValue, std::string_view AKey, bool& AFound);

}  // namespace assets_detail
}  // namespace vantrel
