// The model writer registry.
#include "lib/formats/exporter.h"

#include <memory>

#include "platform/rtl/containers.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// The dictionary's disposal policy for values: it frees a writer and leaves the slot null; a null
// slot is skipped.
struct TExporterFree {
  void Dispose(TVantrelExporter*& AValue) const {
    if (AValue) AValue->Free();
    AValue = nullptr;
  }
};
using TExporterRegistry =
    TDictionary<std::string, TVantrelExporter*, TStringHash, std::equal_to<>, TExporterFree>;

// Null until the first write access and again after FinalizeExporter, so every reader checks it
// before use.
std::unique_ptr<TExporterRegistry>& Registry() {
  static std::unique_ptr<TExporterRegistry> LRegistry;
  return LRegistry;
}

TExporterRegistry& RegistryForWrite() {
  if (!Registry()) Registry() = std::make_unique<TExporterRegistry>();
  return *Registry();
}

}  // namespace

TClass TVantrelExporter::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelExporter>("TVantrelExporter", "Vantrel.Exporter", TObject::ClassInfo()).Build();
  return LInfo;
}

// Returns null both when the registry does not exist and when AExt has no entry.
TVantrelExporter* TVantrelExporter::GetExporter(const std::string& AExt) {
  if (!Registry()) return nullptr;
  TVantrelExporter* const* LFound = Registry()->Find(AExt);
  return LFound ? *LFound : nullptr;
}

void TVantrelExporter::RegisterExporter(const std::string& AExt, TVantrelExporter* AExporter) {
  TExporterRegistry& LRegistry = RegistryForWrite();
  // The registry frees each writer it holds once: one instance under two extensions
  // would be freed twice, or used freed after either extension is dropped.
  if (AExporter) {
    // A linear scan over every entry; only the same pointer stored under a different key is
    // refused.
    for (const auto& LPair : LRegistry) {
      if (LPair.Value == AExporter && LPair.Key != AExt)
        throw EArgumentException(
            Format("exporter already registered for \"%s\" - register a new instance for \"%s\"", LPair.Key, AExt));
    }
  }
  LRegistry.AddOrSetValue(AExt, AExporter);
}

void TVantrelExporter::RegisterExporter(const std::string& AExt, TVantrelExporterClass AExporter) {
  // TObjectPtr owns the new object until the cast has been checked, so an object that is not a
  // writer is freed before RaiseInvalidCast throws.
  TObjectPtr<TObject> LObject(AExporter->Create());
  auto* LExporter = dynamic_cast<TVantrelExporter*>(LObject.get());
  if (!LExporter) RaiseInvalidCast();
  // From here on the registry owns the writer.
  LObject.release();
  RegisterExporter(AExt, LExporter);
}

void TVantrelExporter::UnregisterExporter(const std::string& AExt, TVantrelExporterClass AExporter) {
  (void)AExporter;
  // With no registry there is nothing to drop, and the call does nothing.
  if (Registry()) Registry()->Remove(AExt);
}

void TVantrelExporter::SaveToFile(TModelDef* AModel, const std::string& AFileName) {
  (void)AModel;
  (void)AFileName;
  // The base class writes nothing: calling either save method on it raises the abstract error.
  RaiseAbstractError();
}

void TVantrelExporter::SaveToStream(TModelDef* AModel, TStream& AStream) {
  (void)AModel;
  (void)AStream;
  RaiseAbstractError();
}

TVantrelModelImageWriter& VantrelModelImageWriter() {
  static TVantrelModelImageWriter LWriter;
  return LWriter;
}

void WriteModelImage(TModelDef* AModel, TStream& AStream, bool ABinary, bool AZipped) {
  const TVantrelModelImageWriter& LWriter = VantrelModelImageWriter();
  // An empty std::function means that no writer has been installed.
  if (!LWriter) throw Exception("no model image writer installed");
  LWriter(AModel, AStream, ABinary, AZipped);
}

// Making the registry here means lookups find an empty registry rather than none.
void InitializeExporter() { RegistryForWrite(); }

void FinalizeExporter() { Registry().reset(); }

}  // namespace vantrel
