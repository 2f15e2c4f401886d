// A model definition tree for the format benchmarks: meshes with vertex and index arrays,
// names and materials, as definitions have, numbers written with seven decimals as the
// definitions write them.
#pragma once

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "platform/rtl/json.h"

namespace vantrel::bench {

// About ATargetBytes of BSON (which spends about 12 bytes per array number).
inline std::unique_ptr<TJSONObject> MakeModelTree(size_t ATargetBytes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-100.0, 100.0);
  auto root = std::make_unique<TJSONObject>();
  root->AddPair("Type", "TModelDef").AddPair("Id", "Model");
  auto children = std::make_unique<TJSONArray>();
  size_t estimate = 0;
  char text[32];
  for (int n = 0; estimate < ATargetBytes; ++n) {
    auto mesh = std::make_unique<TJSONObject>();
    mesh->AddPair("Type", "TMeshDef").AddPair("Id", "Mesh_" + std::to_string(n));
    mesh->AddPair("Name", "Körper " + std::to_string(n));
    auto vertices = std::make_unique<TJSONArray>();
    for (int i = 0; i < 600; ++i) {
      std::snprintf(text, sizeof text, "%.7f", coord(rng));
      vertices->Add(TJSONNumber::FromText(text));
    }
    mesh->AddPair("Vertices", std::move(vertices));
    auto indices = std::make_unique<TJSONArray>();
    for (int i = 0; i < 300; ++i) indices->Add(int64_t(rng() % 200));
    mesh->AddPair("Indices", std::move(indices));
    auto material = std::make_unique<TJSONObject>();
    material->AddPair("Type", "TPhongMaterialDef").AddPair("Shininess", 32.5).AddPair("Visible", true);
    mesh->AddPair("Material", std::move(material));
    estimate += 900 * 12 + 220;
    children->Add(std::move(mesh));
  }
  root->AddPair("Children", std::move(children));
  return root;
}

}  // namespace vantrel::bench
