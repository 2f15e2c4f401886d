// A whole process that does what the import benchmark asks of Assimp's "assimp info":
// import one COLLADA document through the engine's loader registry and print what the
// model holds (meshes, vertices, triangles, materials, joints, animations).
//   dae_info <file.dae>
#include <cstdio>

#include "lib/formats/collada/collada_units.h"
#include "lib/formats/formats_units.h"
#include "lib/formats/loader.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/units.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.dae>\n", argv[0]);
    return 2;
  }
  try {
    // What importing needs: the platform's classes, archives, the loader registry with
    // the texture assets, and the importer (no rendering context).
    RegisterPlatformFmxUnits();
    RegisterLibUtilsUnits();
    RegisterLibFormatsUnits();
    RegisterLibFormatsColladaUnits();
    TUnits::InitializeAll();
    int LMeshes = 0, LVertices = 0, LTriangles = 0, LJoints = 0;
    {
      std::unique_ptr<TModelDef> LModel(TVantrelLoader::LoadUndefinedModelDefFromFile(nullptr, argv[1]));
      LModel->Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
        auto* LMesh = dynamic_cast<TMeshDef*>(AChild);
        if (!LMesh || dynamic_cast<TVertexGroupDef*>(AChild) || !LMesh->GetVertexSource()) return true;
        ++LMeshes;
        LVertices += LMesh->GetVertexSource()->Length();
        if (LMesh->GetIndexSource()) LTriangles += LMesh->GetIndexSource()->Length() / 3;
        return true;
      });
      if (LModel->Armatures())
        for (TArmatureDef* LArmature : *LModel->Armatures())
          if (LArmature->Root()) LJoints += 1 + LArmature->Root()->JointsCount();
      std::printf("Meshes: %d\nVertices: %d\nTriangles: %d\nMaterials: %d\nJoints: %d\nAnimations: %d\n", LMeshes,
                  LVertices, LTriangles, LModel->Materials().Count(), LJoints,
                  LModel->Animations() ? LModel->Animations()->Count() : 0);
    }
    TUnits::FinalizeAll();
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}
