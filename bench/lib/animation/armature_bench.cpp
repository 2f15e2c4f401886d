// CPU skinning of a 10k-vertex mesh (a 100 x 100 grid) by a chain of 50 joints, four
// weights per vertex, on the model component. Reports the time of one frame and the
// vertices skinned per second:
//   BM_SkinFrame           the armature's skinning pass alone (joint matrices brought up
//                          to date, then every vertex blended);
//   BM_AnimatedFrame       one animation timer step of the playing animation (50 key
//                          animations write their joints) and the skinning pass;
//   BM_SkinVertexByVertex  the same blend through the per-vertex form, which looks every
//                          joint up in the armature's map, for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "../../../tests/lib/animation/test_model.h"
#include "platform/fmx/animations.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

constexpr int CSide = 100;
constexpr int CJoints = 50;
constexpr float CJointSpacing = 10.0f / CJoints;

void EnsureUnits() {
  static std::once_flag LOnce;
  std::call_once(LOnce, [] {
    TLogCapture LQuiet;
    testing::StartAnimationUnits();
  });
}

// The grid spans x = 0..10; joint J sits at x = J * CJointSpacing along a chain, and each
// vertex takes the four joints nearest to its x with weights falling off with distance.
struct TGridModel {
  TGridModel() {
    Def = std::make_unique<TModelDef>();
    Def->SetId("grid");
    std::vector<TPoint3D> LPositions;
    for (int I = 0; I < CSide * CSide; ++I)
      LPositions.push_back(TPoint3D(float(I % CSide) * 10.0f / (CSide - 1), float(I / CSide) * 0.1f, 0));
    TMeshDef* LMesh = testing::NewStripDef("skin", Def.get(), LPositions);
    auto* LArmature = new TArmatureDef(Def.get());
    LArmature->SetId("arm");
    Def->AddArmature(LArmature);
    std::vector<TJointDef*> LJoints;
    for (int J = 0; J < CJoints; ++J)
      LJoints.push_back(
          testing::NewJointDef(LArmature, J ? LJoints.back() : nullptr, "j" + std::to_string(J),
                               J ? TMatrix3D::CreateTranslation(TPoint3D(CJointSpacing, 0, 0)) : TMatrix3D::Identity));
    auto* LController = new TControllerDef(LMesh);
    LController->SetId("skin");
    Def->AddController(LController);
    LController->SetSkin(new TSkinDef(LController));
    LArmature->AddController(LController);
    LController->Skin()->AddSkeleton(new TJointRefDef(LJoints[0], LController, true));
    for (TJointDef* LJoint : LJoints) LController->Skin()->LinkJoint(LJoint);
    for (int I = 0; I < int(LPositions.size()); ++I) {
      const int LNearest = std::clamp(int(std::lround(LPositions[size_t(I)].X / CJointSpacing)), 1, CJoints - 3);
      float LWeights[4], LSum = 0;
      for (int K = 0; K < 4; ++K)
        LSum += LWeights[K] = 1.0f / (1.0f + std::fabs(LPositions[size_t(I)].X - (LNearest - 1 + K) * CJointSpacing));
      for (int K = 0; K < 4; ++K) {
        TJointRefDef* LRef = LController->Skin()->GetJointRef(LJoints[size_t(LNearest - 1 + K)]);
        LRef->Indices.push_back(I);
        LRef->Weights.push_back(LWeights[K] / LSum);
      }
    }
    auto* LWave = new TAnimationDef(Def.get());
    LWave->SetId("wave");
    Def->AddAnimation(LWave);
    for (TJointDef* LJoint : LJoints)
      testing::AddJointTrack(LWave, LJoint, 2.0f,
                             {{0.0f, LJoint->Transform()},
                              {0.5f, TMatrix3D::CreateRotationZ(0.1f) * LJoint->Transform()},
                              {1.0f, LJoint->Transform()}});
    Model = testing::LoadTestModel(Def.get());
    Armature = testing::ArmatureOf(Model.get());
    Mesh = testing::SubMeshOf(Model.get(), "skin");
  }

  std::unique_ptr<TModelDef> Def;
  TObjectPtr<TVantrelModel> Model;
  TVantrelArmature* Armature = nullptr;
  TVantrelMesh* Mesh = nullptr;
};

// The time column is the time of one frame.
void ReportVertices(benchmark::State& AState) {
  AState.counters["vertices/s"] =
      benchmark::Counter(double(AState.iterations()) * CSide * CSide, benchmark::Counter::kIsRate);
}

void BM_SkinFrame(benchmark::State& AState) {
  EnsureUnits();
  TGridModel LGrid;
  TVantrelAnimation* LWave = testing::ManagerOf(LGrid.Model.get())->PlayAnimation("wave");
  TAnimationTimer::Get().Step(0.5);
  for (auto _ : AState) {
    LGrid.Armature->AnimateSkin(nullptr);
    benchmark::DoNotOptimize(LGrid.Mesh->MeshData()->VertexBuffer().Buffer());
  }
  LWave->Stop();
  ReportVertices(AState);
}
BENCHMARK(BM_SkinFrame)->Unit(benchmark::kMillisecond);

void BM_AnimatedFrame(benchmark::State& AState) {
  EnsureUnits();
  TGridModel LGrid;
  TVantrelAnimation* LWave = testing::ManagerOf(LGrid.Model.get())->PlayAnimation("wave");
  for (auto _ : AState) {
    TAnimationTimer::Get().Step(1.0 / 60);
    LGrid.Armature->AnimateSkin(nullptr);
    benchmark::DoNotOptimize(LGrid.Mesh->MeshData()->VertexBuffer().Buffer());
  }
  LWave->Stop();
  ReportVertices(AState);
}
BENCHMARK(BM_AnimatedFrame)->Unit(benchmark::kMillisecond);

void BM_SkinVertexByVertex(benchmark::State& AState) {
  EnsureUnits();
  TGridModel LGrid;
  TVantrelAnimation* LWave = testing::ManagerOf(LGrid.Model.get())->PlayAnimation("wave");
  TAnimationTimer::Get().Step(0.5);
  TVertexJointsList* LList = LGrid.Mesh->VertexJoints();
  TVertexBuffer& LBuffer = LGrid.Mesh->MeshData()->VertexBuffer();
  for (auto _ : AState) {
    LGrid.Armature->PrepareSkinAnimationStep(LList->Controller());
    for (int I = 0; I < LList->Count(); ++I)
      LBuffer.SetVertices(I, LGrid.Armature->SkinVertex(*LList->GetItemPtr(I), LList->Controller()));
    benchmark::DoNotOptimize(LBuffer.Buffer());
  }
  LWave->Stop();
  ReportVertices(AState);
}
BENCHMARK(BM_SkinVertexByVertex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
