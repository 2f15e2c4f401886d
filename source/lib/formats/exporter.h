// The writing side of the model formats: every model writer derives from
// TVantrelExporter, and the class keeps one instance per format under the exact file
// extension it writes (".v3d"). Nothing else names a writer's class.
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/class_registry.h"

namespace vantrel {

class TModelDef;
class TStream;

class TVantrelExporter;
// A writer class: its ClassInfo, whose factory is the virtual constructor.
using TVantrelExporterClass = TClass;

class TVantrelExporter : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The registry. Keys are compared exactly: ".V3D" does not find the ".v3d" writer.
  static TVantrelExporter* GetExporter(const std::string& AExt);
  // Stores AExporter under AExt and frees the writer stored there before (the very
  // instance stored under AExt stays as it is). The registry owns its writers: an
  // instance already stored under another extension is refused with EArgumentException
  // (register a new instance, or the class, for the second extension).
  static void RegisterExporter(const std::string& AExt, TVantrelExporter* AExporter);
  // A new instance of AExporter's class, stored as above.
  static void RegisterExporter(const std::string& AExt, TVantrelExporterClass AExporter);
  // Drops and frees the writer of AExt; the class plays no part.
  static void UnregisterExporter(const std::string& AExt, TVantrelExporterClass AExporter);

  virtual void SaveToFile(TModelDef* AModel, const std::string& AFileName);
  virtual void SaveToStream(TModelDef* AModel, TStream& AStream);
};

// Writes a model definition as the engine's own model image (".v3d"): BSON or JSON
// body, zipped or not. The model assets store definitions as compact JSON images and
// the model component as zipped BSON ones; the ".v3d" format's folder lies above this
// one, so its exporter unit installs the writer here at start-up.
using TVantrelModelImageWriter =
    std::function<void(TModelDef* AModel, TStream& AStream, bool ABinary, bool AZipped)>;
// Raises "no model image writer installed" while the ".v3d" exporter unit has not run.
void WriteModelImage(TModelDef* AModel, TStream& AStream, bool ABinary, bool AZipped);
TVantrelModelImageWriter& VantrelModelImageWriter();

// The registry lives from the first registration to FinalizeExporter, which frees the
// writers still registered.
void InitializeExporter();
void FinalizeExporter();

}  // namespace vantrel
