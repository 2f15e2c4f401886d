// The ".v3d" writer.
#include "lib/formats/v3d/v3d_exporter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/formats/v3d/bson_writer.h"
#include "lib/formats/v3d/json.h"
#include "platform/rtl/json.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/zlib_streams.h"

namespace vantrel {

// The encoding is kept by pointer, and Append compares it with TEncoding::UTF8() by address to
// decide whether text must be converted.
TLargeStringBuilder::TLargeStringBuilder(const TEncoding* AEncoding) : FEncoding(AEncoding) {}

void TLargeStringBuilder::Append(std::string_view AString) {
  // The engine's text is UTF-8 already; other encodings convert first.
  TBytes LConverted;
  std::string_view LBytes = AString;
  // UTF-8 input is copied as it stands; any other encoding converts through GetBytes into
  // LConverted, which must outlive LBytes because the view then points into it.
  if (FEncoding != TEncoding::UTF8()) {
    LConverted = FEncoding->GetBytes(AString);
    LBytes = std::string_view(reinterpret_cast<const char*>(LConverted.data()), LConverted.size());
  }
  const int64_t LRequired = FPosition + int64_t(LBytes.size());
  if (FCapacity < LRequired) {
    // Capacity grows by the required size rounded up to whole 4096-byte blocks, not to it: from
    // empty, appending 10 bytes gives 4096; at position 4000 of 4096, appending 200 needs 4200,
    // which rounds to 8192, so capacity becomes 12288.
    FCapacity += (LRequired + FBlockSize - 1) / FBlockSize * FBlockSize;
    FBuffer.resize(size_t(FCapacity));
  }
  // An empty input copies nothing, so memcpy never runs with a view whose data pointer may be
  // null.
  if (!LBytes.empty()) std::memcpy(FBuffer.data() + FPosition, LBytes.data(), LBytes.size());
  // Bytes past FPosition are spare capacity, never part of the text.
  FPosition = LRequired;
}

// Swapping with an empty vector releases the memory, which resize or clear would keep.
void TLargeStringBuilder::Clear() {
  std::vector<uint8_t>().swap(FBuffer);
  FPosition = 0;
  FCapacity = 0;
}

std::string TLargeStringBuilder::ToString() const {
  // Only the FPosition bytes in use are decoded; spare capacity is ignored.
  return FEncoding->GetString(std::span<const uint8_t>(FBuffer.data(), size_t(FPosition)));
}

// ---------------------------------------------------------------------------

TClass TVantrelV3DExporter::ClassInfo() {
  // Built once, on the first call, with TVantrelExporter's class info as its parent.
  static const TClass LInfo =
      TClassBuilder<TVantrelV3DExporter>("TVantrelV3DExporter", "Vantrel.V3D.Exporter", TVantrelExporter::ClassInfo())
          .Build();
  return LInfo;
}

// UTF-8 lets WriteBody append its text without conversion.
TVantrelV3DExporter::TVantrelV3DExporter() : FBuffer(TEncoding::UTF8()) {}

void TVantrelV3DExporter::Construct() {
  TVantrelExporter::Construct();
  // The header takes the magic, version, creation time and JSON format; the options are then
  // replaced by Beautified alone, so a fresh exporter writes indented, uncompressed JSON.
  FHeader = TVantrelV3DHeader::Create(false, TVantrelV3DFormat::JSONFormat);
  SetOptions({TVantrelV3DOption::Beautified});
}

void TVantrelV3DExporter::SetOption(TVantrelV3DOption AOption, bool AValue) {
  // The whole set is read and written back, so the other option bits are kept.
  TVantrelV3DOptions LOptions = Options();
  if (AValue)
    LOptions.Include(AOption);
  else
    LOptions.Exclude(AOption);
  SetOptions(LOptions);
}

namespace {

void RefuseDepth(size_t ADepth) {
  throw Exception(Format("failed to write model data - nested at least %d levels deep, more than the %d a reader takes",
                         int64_t(ADepth), int64_t(JSONMaxDepth)));
}

// The deepest nesting of containers in AValue, itself the first level; without recursion.
size_t JSONDepth(const TJSONValue& AValue) {
  size_t LDeepest = 0;
  // A stack of values with their levels replaces recursion; the root counts as level 1.
  std::vector<std::pair<const TJSONValue*, size_t>> LPending{{&AValue, 1}};
  while (!LPending.empty()) {
    const auto [LValue, LDepth] = LPending.back();
    LPending.pop_back();
    // Only objects and arrays count as levels: {"a":[1,2]} gives 2.
    if (const auto* LObject = LValue->TryAs<TJSONObject>()) {
      LDeepest = std::max(LDeepest, LDepth);
      for (const TJSONPair& LPair : *LObject) LPending.emplace_back(LPair.JsonValue(), LDepth + 1);
    } else if (const auto* LArray = LValue->TryAs<TJSONArray>()) {
      LDeepest = std::max(LDeepest, LDepth);
      // The items of a number run are not visited.
      if (!LArray->IsNumberRun())
        for (const auto& LItem : *LArray) LPending.emplace_back(LItem.get(), LDepth + 1);
    }
  }
  return LDeepest;
}

// The model's JSON object, refused when the readers would refuse it. Every level of the
// node tree is an object in a "Children" array, two levels of the text, and so is every
// level of an armature's joints below its "Root": a tree too deep for that is refused
// before its object is built (building it recurses).
std::unique_ptr<TJSONObject> ModelJSON(TModelDef* AModel) {
  // A null model gives no JSON, and Save then writes the header alone.
  if (!AModel) return nullptr;
  size_t LDeepest = 0;
  // Each definition with the level its object takes in the text.
  std::vector<std::pair<const TTransformDef*, size_t>> LPending{{AModel, 1}};
  if (const auto* LArmatures = AModel->Armatures())
    for (const TArmatureDef* LArmature : *LArmatures) LPending.emplace_back(LArmature, 3);
  while (!LPending.empty()) {
    const auto [LNode, LDepth] = LPending.back();
    LPending.pop_back();
    LDeepest = std::max(LDeepest, LDepth);
    if (const auto* LChildren = LNode->Children())
      for (const TTransformDef* LChild : *LChildren) LPending.emplace_back(LChild, LDepth + 2);
    if (const auto* LArmature = dynamic_cast<const TArmatureDef*>(LNode); LArmature && LArmature->Root())
      LPending.emplace_back(LArmature->Root(), LDepth + 1);
    if (const auto* LJoint = dynamic_cast<const TJointDef*>(LNode); LJoint && LJoint->Joints())
      for (const auto& LPair : *LJoint->Joints()) LPending.emplace_back(LPair.Value, LDepth + 2);
  }
  // This estimate is checked before ToJSON, because ToJSON recurses and would go as deep as the
  // tree.
  if (LDeepest > JSONMaxDepth) RefuseDepth(LDeepest);
  std::unique_ptr<TJSONObject> LJson = AModel->ToJSON();
  // The built object is measured again, since the estimate follows only nodes and joints.
  if (const size_t LDepth = JSONDepth(*LJson); LDepth > JSONMaxDepth) RefuseDepth(LDepth);
  return LJson;
}

}  // namespace

void TVantrelV3DExporter::SaveToFile(TModelDef* AModel, const std::string& AFileName) {
  // A model the readers would refuse is refused before the file is touched.
  std::unique_ptr<TJSONObject> LJson = ModelJSON(AModel);
  WriteFileWhole(AFileName, [&](TStream& AStream) { Save(std::move(LJson), AStream); });
}

// ModelJSON runs before Save, so a refused model writes nothing to AStream, not even the header.
void TVantrelV3DExporter::SaveToStream(TModelDef* AModel, TStream& AStream) { Save(ModelJSON(AModel), AStream); }

void TVantrelV3DExporter::Save(std::unique_ptr<TJSONObject> AJson, TStream& AStream) {
  // The 32 header bytes always go out uncompressed, so a reader can learn the options before
  // inflating.
  AStream.WriteBuffer(&FHeader, sizeof(FHeader));
  if (!Zipped()) {
    WriteBody(std::move(AJson), AStream);
    return;
  }
  const TVantrelV3DOptions LOptions = Options();
  // FastestCompression wins when both compression options are set; with neither, the default level
  // applies.
  const TZCompressionLevel LLevel = LOptions.Contains(TVantrelV3DOption::FastestCompression) ? zcFastest
                                    : LOptions.Contains(TVantrelV3DOption::MaxCompression)  ? zcMax
                                                                                            : zcDefault;
  // The body is deflated into memory first, so AStream receives either the whole compressed body
  // or none of it; the header is already written by then.
  TMemoryStream LCompressed;
  {
    TZCompressionStream LDeflate(LCompressed, LLevel, ZWindowBitsZLib);
    WriteBody(std::move(AJson), LDeflate);
    // Finish runs, and the deflate stream is destroyed, before LCompressed is copied from position
    // 0.
    LDeflate.Finish();
  }
  AStream.CopyFrom(LCompressed, 0);
}

void TVantrelV3DExporter::WriteBody(std::unique_ptr<TJSONObject> AJson, TStream& ATarget) {
  // Clearing first frees whatever an earlier failed write left in the buffer.
  FBuffer.Clear();
  std::unique_ptr<TJSONObject> LJson = std::move(AJson);
  // A format other than the two cases writes no body and raises nothing.
  switch (Format()) {
    case TVantrelV3DFormat::BSONFormat: {
      if (!LJson) return;
      TMemoryStream LData;
      {
        TVantrelBSONWriter LWriter(LData);
        LWriter.WriteJsonObject(*LJson);
      }
      // The object is released once its bytes exist, so the tree and the encoded body are not both
      // held during the copy.
      LJson.reset();
      ATarget.CopyFrom(LData, 0);
      return;
    }
    case TVantrelV3DFormat::JSONFormat: {
      if (!LJson) return;
      const std::string LText = Beautified() ? FormatJsonIndented(*LJson) : LJson->ToString();
      LJson.reset();
      // Empty text writes no body.
      if (LText.empty()) return;
      FBuffer.Append(LText);
      ATarget.WriteBuffer(FBuffer.Buffer(), FBuffer.Position());
      // The buffer is emptied after the write, so its memory is not kept between saves.
      FBuffer.Clear();
      return;
    }
  }
}

void TVantrelV3DExporter::SaveModelDefToFile(TModelDef* AModel, const std::string& AFileName,
                                             TVantrelV3DFormat AFormat, TVantrelV3DOptions AOptions) {
  // A temporary exporter; the options given replace the default Beautified.
  TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
  LExporter->SetFormat(AFormat);
  LExporter->SetOptions(AOptions);
  LExporter->SaveToFile(AModel, AFileName);
}

void InitializeV3DExporter() {
  TVantrelExporter::RegisterExporter(".v3d", TVantrelV3DExporter::ClassInfo());
  // The engine's image writer maps ABinary to BSON and AZipped to the Zipped option alone, so its
  // JSON is never beautified.
  VantrelModelImageWriter() = [](TModelDef* AModel, TStream& AStream, bool ABinary, bool AZipped) {
    TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
    LExporter->SetFormat(ABinary ? TVantrelV3DFormat::BSONFormat : TVantrelV3DFormat::JSONFormat);
    LExporter->SetOptions(AZipped ? TVantrelV3DOptions{TVantrelV3DOption::Zipped} : TVantrelV3DOptions{});
    LExporter->SaveToStream(AModel, AStream);
  };
}

// Clearing the writer stops the engine from calling into this exporter after finalization.
void FinalizeV3DExporter() { VantrelModelImageWriter() = nullptr; }

}  // namespace vantrel
