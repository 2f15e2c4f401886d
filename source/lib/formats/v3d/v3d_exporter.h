// The ".v3d" writer: the 32-byte header, then the model definition's JSON object as
// JSON text (indented when beautified) or BSON, zlib-compressed when zipped. A fresh
// writer writes beautified, uncompressed JSON, stamped with its creation time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/formats/exporter.h"
#include "lib/formats/v3d/v3d_types.h"

namespace vantrel {

class TEncoding;

// A byte buffer of encoded text that grows in blocks.
class TLargeStringBuilder {
 public:
  explicit TLargeStringBuilder(const TEncoding* AEncoding);

  const uint8_t* Buffer() const { return FBuffer.data(); }
  // Bytes in use.
  int64_t Position() const { return FPosition; }
  int64_t Capacity() const { return FCapacity; }
  const TEncoding* Encoding() const { return FEncoding; }

  void Append(std::string_view AString);
  void Clear();
  std::string ToString() const;

 private:
  int64_t FBlockSize = 4096;
  std::vector<uint8_t> FBuffer;
  int64_t FPosition = 0;
  int64_t FCapacity = 0;
  const TEncoding* FEncoding;
};

class TVantrelV3DExporter : public TVantrelExporter {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelV3DExporter();
  void Construct() override;

  TVantrelV3DFormat Format() const { return TVantrelV3DFormat(FHeader.Format); }
  void SetFormat(TVantrelV3DFormat AValue) { FHeader.Format = uint32_t(AValue); }
  TVantrelV3DOptions Options() const { return FHeader.GetOptions(); }
  void SetOptions(TVantrelV3DOptions AValue) { FHeader.SetOptions(AValue); }
  bool Zipped() const { return Options().Contains(TVantrelV3DOption::Zipped); }
  void SetZipped(bool AValue) { SetOption(TVantrelV3DOption::Zipped, AValue); }
  bool Beautified() const { return Options().Contains(TVantrelV3DOption::Beautified); }
  void SetBeautified(bool AValue) { SetOption(TVantrelV3DOption::Beautified, AValue); }
  const TVantrelV3DHeader& Header() const { return FHeader; }

  // Creates (or truncates) the file, then SaveToStream. A model nested deeper than the
  // readers take is refused before anything is written (the file is not created).
  void SaveToFile(TModelDef* AModel, const std::string& AFileName) override;
  // Header and body at AStream's position.
  void SaveToStream(TModelDef* AModel, TStream& AStream) override;
  static void SaveModelDefToFile(TModelDef* AModel, const std::string& AFileName, TVantrelV3DFormat AFormat,
                                 TVantrelV3DOptions AOptions);

 private:
  void SetOption(TVantrelV3DOption AOption, bool AValue);
  // Header and body of the model's JSON object (null: the header alone).
  void Save(std::unique_ptr<TJSONObject> AJson, TStream& AStream);
  void WriteBody(std::unique_ptr<TJSONObject> AJson, TStream& ATarget);

  TLargeStringBuilder FBuffer;
  TVantrelV3DHeader FHeader;
};

// Registers the writer under ".v3d" and installs it as the engine's model image writer.
void InitializeV3DExporter();
void FinalizeV3DExporter();

}  // namespace vantrel
