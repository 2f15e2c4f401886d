// Shared fixtures of the model pipeline tests: the units the pipeline registers, and
// small model definitions to load, save and compare.
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/formats/assets_manager.h"
#include "lib/formats/exporter.h"
#include "lib/formats/loader.h"
#include "lib/formats/model.h"
#include "lib/formats/v3d/v3d_exporter.h"
#include "lib/formats/v3d/v3d_loader.h"
#include "lib/formats/v3d/v3d_types.h"
#include "lib/formats/dialogs.h"
#include "platform/rtl/json.h"
#include "platform/rtl/streams.h"

namespace vantrel::testing {

// The registries, the ".v3d" reader and writer and the asset classes, once per program.
inline void EnsureModelUnits() {
  static std::once_flag LOnce;
  std::call_once(LOnce, [] {
    InitializeExporter();
    InitializeLoader();
    InitializeAssetsManager();
    InitializeModel();
    InitializeV3DExporter();
    InitializeV3DLoader();
  });
}

// A model of ATriangles triangles in one mesh (a strip over a grid), with a material and
// names outside ASCII.
inline std::unique_ptr<TModelDef> MakeSampleModel(int ATriangles = 2, const std::string& AId = "Modell-Grün") {
  auto LModel = std::make_unique<TModelDef>();
  LModel->SetId(AId);
  LModel->MetaData()->SetTitle("Würfel \"eins\" / 立方体");
  auto* LMesh = new TMeshDef(LModel.get());
  LMesh->SetId("Körper");
  std::vector<TVertexData> LVertices;
  std::vector<uint32_t> LIndices;
  const int LColumns = ATriangles / 2 + 1;
  for (int I = 0; I < LColumns + 1; ++I)
    for (int J = 0; J < 2; ++J) {
      TVertexData V;
      V.Position = {float(I) * 0.5f, float(J), 0.25f};
      V.Normal = {0, 0, 1};
      V.TexCoords.push_back({float(I) / float(LColumns), float(J)});
      LVertices.push_back(V);
    }
  for (int T = 0; T < ATriangles; ++T) {
    const uint32_t LBase = uint32_t(T / 2) * 2;
    if (T % 2 == 0)
      LIndices.insert(LIndices.end(), {LBase, LBase + 2, LBase + 1});
    else
      LIndices.insert(LIndices.end(), {LBase + 1, LBase + 2, LBase + 3});
  }
  LMesh->AddVertices(LVertices, 0, int(LVertices.size()));
  LMesh->AddIndices(LIndices, 0, int(LIndices.size()), 0);
  LMesh->Properties().Add("Farbe", TValue::From(std::string("grün")));
  LModel->AddMesh(LMesh);
  auto* LMaterial = new TMaterialDef(LModel.get(), "Stahl");
  LMaterial->Diffuse = {0.5f, 0.25f, 0.125f, 1};
  LMesh->SetMaterialReference(LMaterial);
  return LModel;
}

// A ".v3d" image with a BSON body (not zipped) of ALevels nested documents,
// {"a":{"a":...{}}}: no model, only depth, 8 bytes a level.
inline TBytes DeepBsonModelImage(int ALevels) {
  TVantrelV3DHeader LHeader = TVantrelV3DHeader::Create(false, TVantrelV3DFormat::BSONFormat);
  TBytes LData(sizeof(LHeader));
  std::memcpy(LData.data(), &LHeader, sizeof(LHeader));
  LData.reserve(LData.size() + 8 * size_t(ALevels));
  const auto LAppend32 = [&LData](int32_t AValue) {
    for (int I = 0; I < 4; ++I) LData.push_back(uint8_t(uint32_t(AValue) >> (8 * I)));
  };
  // Document k (0 the outermost) holds document k + 1 under "a": 8 bytes more.
  for (int K = 0; K < ALevels - 1; ++K) {
    LAppend32(5 + 8 * (ALevels - 1 - K));
    LData.insert(LData.end(), {0x03, 'a', 0x00});
  }
  LAppend32(5);
  LData.insert(LData.end(), size_t(ALevels), 0x00);
  return LData;
}

// The definition's JSON text, for comparisons.
inline std::string ModelText(const TModelDef& AModel) { return AModel.ToJSON()->ToString(); }

}  // namespace vantrel::testing
