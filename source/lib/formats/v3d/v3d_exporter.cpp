// The ".v3d" writer.
#include "lib/formats/v3d/v3d_exporter.h"

#include <cstring>
#include <memory>

#include "lib/defs/def_types.h"
#include "lib/formats/v3d/bson_writer.h"
#include "lib/formats/v3d/json.h"
#include "platform/rtl/json.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/zlib_streams.h"

namespace vantrel {

TLargeStringBuilder::TLargeStringBuilder(const TEncoding* AEncoding) : FEncoding(AEncoding) {}

void TLargeStringBuilder::Append(std::string_view AString) {
  // The engine's text is UTF-8 already; other encodings convert first.
  TBytes LConverted;
  std::string_view LBytes = AString;
  if (FEncoding != TEncoding::UTF8()) {
    LConverted = FEncoding->GetBytes(AString);
    LBytes = std::string_view(reinterpret_cast<const char*>(LConverted.data()), LConverted.size());
  }
  const int64_t LRequired = FPosition + int64_t(LBytes.size());
  if (FCapacity < LRequired) {
    FCapacity += (LRequired + FBlockSize - 1) / FBlockSize * FBlockSize;
    FBuffer.resize(size_t(FCapacity));
  }
  if (!LBytes.empty()) std::memcpy(FBuffer.data() + FPosition, LBytes.data(), LBytes.size());
  FPosition = LRequired;
}

void TLargeStringBuilder::Clear() {
  std::vector<uint8_t>().swap(FBuffer);
  FPosition = 0;
  FCapacity = 0;
}

std::string TLargeStringBuilder::ToString() const {
  return FEncoding->GetString(std::span<const uint8_t>(FBuffer.data(), size_t(FPosition)));
}

// ---------------------------------------------------------------------------

TClass TVantrelV3DExporter::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelV3DExporter>("TVantrelV3DExporter", "Vantrel.V3D.Exporter", TVantrelExporter::ClassInfo())
          .Build();
  return LInfo;
}

TVantrelV3DExporter::TVantrelV3DExporter() : FBuffer(TEncoding::UTF8()) {}

void TVantrelV3DExporter::Construct() {
  TVantrelExporter::Construct();
  FHeader = TVantrelV3DHeader::Create(false, TVantrelV3DFormat::JSONFormat);
  SetOptions({TVantrelV3DOption::Beautified});
}

void TVantrelV3DExporter::SetOption(TVantrelV3DOption AOption, bool AValue) {
  TVantrelV3DOptions LOptions = Options();
  if (AValue)
    LOptions.Include(AOption);
  else
    LOptions.Exclude(AOption);
  SetOptions(LOptions);
}

void TVantrelV3DExporter::SaveToFile(TModelDef* AModel, const std::string& AFileName) {
  WriteFileWhole(AFileName, [&](TStream& AStream) { SaveToStream(AModel, AStream); });
}

void TVantrelV3DExporter::SaveToStream(TModelDef* AModel, TStream& AStream) {
  AStream.WriteBuffer(&FHeader, sizeof(FHeader));
  if (!Zipped()) {
    WriteBody(AModel, AStream);
    return;
  }
  const TVantrelV3DOptions LOptions = Options();
  const TZCompressionLevel LLevel = LOptions.Contains(TVantrelV3DOption::FastestCompression) ? zcFastest
                                    : LOptions.Contains(TVantrelV3DOption::MaxCompression)  ? zcMax
                                                                                            : zcDefault;
  TMemoryStream LCompressed;
  {
    TZCompressionStream LDeflate(LCompressed, LLevel, ZWindowBitsZLib);
    WriteBody(AModel, LDeflate);
    LDeflate.Finish();
  }
  AStream.CopyFrom(LCompressed, 0);
}

void TVantrelV3DExporter::WriteBody(TModelDef* AModel, TStream& ATarget) {
  FBuffer.Clear();
  std::unique_ptr<TJSONObject> LJson = AModel ? AModel->ToJSON() : nullptr;
  switch (Format()) {
    case TVantrelV3DFormat::BSONFormat: {
      if (!LJson) return;
      TMemoryStream LData;
      {
        TVantrelBSONWriter LWriter(LData);
        LWriter.WriteJsonObject(*LJson);
      }
      LJson.reset();
      ATarget.CopyFrom(LData, 0);
      return;
    }
    case TVantrelV3DFormat::JSONFormat: {
      if (!LJson) return;
      const std::string LText = Beautified() ? FormatJsonIndented(*LJson) : LJson->ToString();
      LJson.reset();
      if (LText.empty()) return;
      FBuffer.Append(LText);
      ATarget.WriteBuffer(FBuffer.Buffer(), FBuffer.Position());
      FBuffer.Clear();
      return;
    }
  }
}

void TVantrelV3DExporter::SaveModelDefToFile(TModelDef* AModel, const std::string& AFileName,
                                             TVantrelV3DFormat AFormat, TVantrelV3DOptions AOptions) {
  TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
  LExporter->SetFormat(AFormat);
  LExporter->SetOptions(AOptions);
  LExporter->SaveToFile(AModel, AFileName);
}

void InitializeV3DExporter() {
  TVantrelExporter::RegisterExporter(".v3d", TVantrelV3DExporter::ClassInfo());
  VantrelModelImageWriter() = [](TModelDef* AModel, TStream& AStream, bool ABinary, bool AZipped) {
    TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
    LExporter->SetFormat(ABinary ? TVantrelV3DFormat::BSONFormat : TVantrelV3DFormat::JSONFormat);
    LExporter->SetOptions(AZipped ? TVantrelV3DOptions{TVantrelV3DOption::Zipped} : TVantrelV3DOptions{});
    LExporter->SaveToStream(AModel, AStream);
  };
}

void FinalizeV3DExporter() { VantrelModelImageWriter() = nullptr; }

}  // namespace vantrel
