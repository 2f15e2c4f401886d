// Load options: the record every model loader takes.
#include "lib/defs/def_types.h"
#include "platform/rtl/paths.h"

namespace vantrel {

TVantrelLoadOptions::TVantrelLoadOptions(const std::string& APathOrUID, void* APackage, void* AAsset)
    : Package(APackage), Asset(AAsset), ImportLights(true), ImportCameras(true), ImportAnimations(true) {
  FileInfo.PathOrUID = APathOrUID;
}

TVantrelLoadOptions::TVantrelLoadOptions(const std::string& APathOrUID, const std::string& AExt, void* APackage,
                                         void* AAsset)
    : TVantrelLoadOptions(APathOrUID, APackage, AAsset) {
  FileInfo.Ext = AExt;
}

TVantrelLoadOptions::TVantrelLoadOptions(const std::string& APathOrUID, TAnimationCachingFlags ACaching,
                                         void* APackage, void* AAsset)
    : TVantrelLoadOptions(APathOrUID, APackage, AAsset) {
  Caching = ACaching;
}

TVantrelLoadOptions::TVantrelLoadOptions(const std::string& APathOrUID, TAnimationCachingFlags ACaching,
                                         TVantrelLoadingStatus AOnStatus, void* APackage, void* AAsset)
    : TVantrelLoadOptions(APathOrUID, ACaching, APackage, AAsset) {
  OnStatus = std::move(AOnStatus);
}

std::string TVantrelLoadOptions::GetExtension() const {
  return FileInfo.Ext.empty() ? ExtractFileExt(FileInfo.PathOrUID) : FileInfo.Ext;
}

int TVantrelLoadOptions::AddAnimation(const std::string& AFilename) {
  if (!FileExists(AFilename)) return -1;
  ImportAnimations = true;
  AdditionalAnimations.push_back(AFilename);
  return int(AdditionalAnimations.size()) - 1;
}

int TVantrelLoadOptions::AddStorage(const std::string& AName, TStream* AStream) {
  if (!AStream) return -1;
  Storage.push_back({AName, AStream});
  return int(Storage.size()) - 1;
}

TStream* TVantrelLoadOptions::GetStorage(std::string_view AName) const {
  for (const TVantrelLoadStorage& LEntry : Storage)
    if (LEntry.Name == AName) return LEntry.Stream;
  return nullptr;
}

}  // namespace vantrel
