// Material behaviours: the order of their hooks when attached, replaced and detached,
// their uniform blocks, their per-apply update, and freeing a behaviour that is attached.
#include "lib/materials/behaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/shader.h"
#include "lib/materials/default.h"
#include "lib/materials/default_glsl.h"
#include "lib/materials/layered.h"
#include "lib/materials/material_scene.h"
#include "lib/materials/material_test_fixtures.h"

namespace vantrel {
namespace {

std::vector<std::string> Journal;

// Adds the behaviour block's tint to the base colour.
class TTintNode : public TVantrelNodeEntity {
 public:
  using TVantrelNodeEntity::TVantrelNodeEntity;
  void WriteText(std::string& AText) const override { AText += "  LOCALS.BaseColor.rgb += _JournalTint.rgb;\r\n"; }
};

enum THook { OnRegister, OnInit, OnApply };

// A behaviour that writes every hook into the journal and adds a define while attached.
class TJournalBehaviour : public TVantrelMaterialBehaviour {
 public:
  std::string Tag = "B";
  bool HasBlock = false;
  // The block it hands over, always the same one, and the size it hands it with.
  void* Block = nullptr;
  int32_t Size = 16;

  bool DoOnRegisterUniformBuffer(std::string& AName, void*& AUBO, int32_t& AUBOSize) override {
    Journal.push_back(Tag + ".register");
    if (DuringRegister) DuringRegister();
    if (!HasBlock) return false;
    if (!Block) {
      Block = std::malloc(16);
      const float LTint[4] = {0.6f, 0, 0, 0};
      std::memcpy(Block, LTint, 16);
    }
    AName = "JournalData";
    AUBO = Block;
    AUBOSize = Size;
    return true;
  }
  void DoOnInitializeUniformBuffer(TMaterial* AMaterial, bool& AInitialized) override {
    Journal.push_back(Tag + ".init");
    TVantrelMaterialBehaviour::DoOnInitializeUniformBuffer(AMaterial, AInitialized);
    if (DuringInit) DuringInit();
  }
  void DoOnCreateShader(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind) override {
    Journal.push_back(Tag + ".create." + Stage(AKind));
    ABuilder->AddDefine("JOURNAL_" + Tag);
    if (!HasBlock || AKind != TContextShaderKind::PixelShader) return;
    // The block, and a use of it: a block no statement reads is not linked.
    auto LBlock = std::make_unique<TVantrelGLSLUBO>(ABuilder, GetReferenceID());
    LBlock->SetId("JournalData");
    LBlock->AddDeclaration("_JournalTint", stVec4);
    ABuilder->Globals()->Uniforms()->Add(std::move(LBlock));
    auto LTint = std::make_unique<TTintNode>(ABuilder);
    LTint->SetReferenceID(GetReferenceID());
    ABuilder->SurfaceShader()->Insert(1, std::move(LTint));
  }
  void DoOnUpdateShader(TVantrelNodeBuilder*, TContextShaderKind AKind) override {
    Journal.push_back(Tag + ".update." + Stage(AKind));
  }
  void DoOnRemoveShader(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind) override {
    Journal.push_back(Tag + ".remove." + Stage(AKind));
    ABuilder->RemoveDefine("JOURNAL_" + Tag);
  }
  // Writes the tint into the block behind the item, as a behaviour refreshing its data does.
  void Apply(TMaterial*, TContext3D*, TVantrelMaterialBehaviourItem* AItem) override {
    Journal.push_back(Tag + ".apply");
    if (AItem->UBO()) std::memcpy(AItem->UBO(), Tint, 16);
    if (DuringApply) DuringApply();
  }
  float Tint[4] = {0.6f, 0, 0, 0};
  // Run at the end of the hooks of the same names (at the start of the registration):
  // they may free the behaviour itself.
  std::function<void()> DuringInit, DuringApply, DuringRegister;
  std::function<void()>& During(THook AHook) {
    return AHook == OnRegister ? DuringRegister : AHook == OnInit ? DuringInit : DuringApply;
  }

 private:
  static std::string Stage(TContextShaderKind AKind) { return AKind == TContextShaderKind::VertexShader ? "vs" : "ps"; }
};

class BehaviourTest : public testing::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    Journal.clear();
    FSource = MakeSource();
    FBehaviour = New<TJournalBehaviour>(FRoot.get());
    FBehaviour->SetName("Glow");
    FSource->SetName("Stone");
    FBehaviour->OnAttached = [](TObject*) { Journal.push_back("attached"); };
    FBehaviour->OnDetached = [](TObject*) { Journal.push_back("detached"); };
  }
  TVantrelDefaultMaterialSource* FSource = nullptr;
  TJournalBehaviour* FBehaviour = nullptr;
};

TEST_F(BehaviourTest, AttachingRunsTheCreateHooksAndRebuilds) {
  EXPECT_FALSE(FBehaviour->UniqueID().empty());
  FSource->AttachMaterialBehaviour(FBehaviour);
  ASSERT_EQ(FSource->IndexOfMaterialBehaviour(FBehaviour), 0);
  EXPECT_EQ(FSource->Behaviours()->Items(0)->DisplayName(), "Stone_Glow");
  // Create hooks, then the rebuild whose update hooks see each stage after its build.
  EXPECT_EQ(Journal, (std::vector<std::string>{"B.create.vs", "B.create.ps", "attached", "B.update.vs", "B.update.ps"}));
  EXPECT_TRUE(testing::FS(*FSource->DefaultMaterial(), "JOURNAL_B"));
  EXPECT_TRUE(FSource->DefaultMaterial()->ShaderProgramOutdated());
  // A second attach of the same behaviour is refused by the source.
  FSource->AttachMaterialBehaviour(FBehaviour);
  EXPECT_EQ(FSource->Behaviours()->Count(), 1);
  EXPECT_EQ(FSource->MaterialBehaviours(), std::vector<TFmxObject*>{FBehaviour});
}

TEST_F(BehaviourTest, ReplacingClearingAndDetaching) {
  FSource->AttachMaterialBehaviour(FBehaviour);
  TVantrelMaterialBehaviourItem* LItem = FSource->Behaviours()->Items(0);
  Journal.clear();
  // The same behaviour again changes nothing (its nodes would be added twice).
  LItem->SetBehaviour(FBehaviour);
  EXPECT_TRUE(Journal.empty());
  auto* LOther = New<TJournalBehaviour>(FRoot.get());
  LOther->Tag = "C";
  LItem->SetBehaviour(LOther);
  EXPECT_EQ(Journal, (std::vector<std::string>{"B.remove.vs", "B.remove.ps", "detached", "C.create.vs", "C.create.ps",
                                               "C.update.vs", "C.update.ps"}));
  EXPECT_FALSE(testing::FS(*FSource->DefaultMaterial(), "JOURNAL_B"));
  Journal.clear();
  LItem->SetBehaviour(nullptr);
  EXPECT_EQ(Journal, (std::vector<std::string>{"C.remove.vs", "C.remove.ps"}));
  FSource->DetachMaterialBehaviour(LOther);
  EXPECT_EQ(FSource->Behaviours()->Count(), 1);
  LItem->SetBehaviour(LOther);
  FSource->DetachMaterialBehaviour(LOther);
  EXPECT_EQ(FSource->Behaviours()->Count(), 0);
  // An item of a collection without a material ignores the behaviour.
  TObjectPtr<TVantrelMaterialBehaviourCollection> LLoose(
      New<TVantrelMaterialBehaviourCollection>(TVantrelMaterialBehaviourItem::ClassInfo()));
  TVantrelMaterialBehaviourItem* LLooseItem = LLoose->Add();
  LLooseItem->SetBehaviour(FBehaviour);
  EXPECT_EQ(LLooseItem->Behaviour(), nullptr);
}

TEST_F(BehaviourTest, AFreedBehaviourLeavesItsItemEmpty) {
  FSource->AttachMaterialBehaviour(FBehaviour);
  FBehaviour->Free();
  ASSERT_EQ(FSource->Behaviours()->Count(), 1);
  EXPECT_EQ(FSource->Behaviours()->Items(0)->Behaviour(), nullptr);
  EXPECT_TRUE(FSource->MaterialBehaviours().empty());
}

TEST_F(BehaviourTest, TheItemOwnsTheBlockItIsHandedOnce) {
  FBehaviour->HasBlock = true;
  FSource->AttachMaterialBehaviour(FBehaviour);
  TVantrelMaterialBehaviourItem* LItem = FSource->Behaviours()->Items(0);
  // Handed over at every registration: the held block is the same one, kept.
  LItem->OnRegisterUniformBuffer(FSource->DefaultMaterial(), nullptr, nullptr);
  LItem->OnRegisterUniformBuffer(FSource->DefaultMaterial(), nullptr, nullptr);
  EXPECT_EQ(LItem->UBO(), FBehaviour->Block);
  EXPECT_EQ(LItem->UBOSize(), 16);
  // A behaviour without a block leaves the item's block as it was.
  FBehaviour->HasBlock = false;
  LItem->OnRegisterUniformBuffer(FSource->DefaultMaterial(), nullptr, nullptr);
  EXPECT_EQ(LItem->UBO(), FBehaviour->Block);
  // The item frees the block when it goes (leak checkers see it).
}

// The same block handed with a size of 0 (to another material, or again to the same one)
// is taken by no item: an item holds none, lets go of the one it held, and nothing is
// left pointing at the block when its holders free it.
TEST_F(BehaviourTest, ABlockHandedWithoutASizeIsTakenByNoItem) {
  FBehaviour->HasBlock = true;
  auto* LOther = New<TVantrelDefaultMaterialSource>(FRoot.get());
  FSource->AttachMaterialBehaviour(FBehaviour);
  LOther->AttachMaterialBehaviour(FBehaviour);
  TVantrelMaterialBehaviourItem* LItem = FSource->Behaviours()->Items(0);
  TVantrelMaterialBehaviourItem* LOtherItem = LOther->Behaviours()->Items(0);
  LItem->OnRegisterUniformBuffer(FSource->DefaultMaterial(), nullptr, nullptr);
  ASSERT_EQ(LItem->UBO(), FBehaviour->Block);
  FBehaviour->Size = 0;
  for (TVantrelMaterialBehaviourItem* I : {LOtherItem, LItem}) {
    I->OnRegisterUniformBuffer(I == LItem ? FSource->DefaultMaterial() : LOther->DefaultMaterial(), nullptr, nullptr);
    EXPECT_EQ(I->UBO(), nullptr);
    EXPECT_EQ(I->UBOSize(), 0);
  }
  // Directly too.
  LOtherItem->SetUBO(FBehaviour->Block, -4);
  EXPECT_EQ(LOtherItem->UBO(), nullptr);
  FSource->Free();
  FSource = nullptr;
  FBehaviour->Size = 16;
  LOtherItem->OnRegisterUniformBuffer(LOther->DefaultMaterial(), nullptr, nullptr);
  ASSERT_EQ(LOtherItem->UBO(), FBehaviour->Block);
  FBehaviour->Free();
  std::memset(LOtherItem->UBO(), 0x3F, 16);
}

// One behaviour with a block on N materials (through one source after another, as a mesh
// tree attaches it), each material's registration handing the block again; then the
// sources and the behaviour are freed in every order, optionally after the first source
// detached the behaviour and attached it again. Every item left keeps writing the block,
// which goes exactly once (a double free aborts, a write after the free or a block that
// never goes shows under the sanitizers).
TEST_F(BehaviourTest, OneBlockOnSeveralMaterialsIsFreedOnceInEveryOrder) {
  for (const int LCount : {2, 3})
    for (const bool LReattach : {false, true}) {
      std::vector<int> LOrder(size_t(LCount) + 1);  // LCount stands for the behaviour
      std::iota(LOrder.begin(), LOrder.end(), 0);
      do {
        SCOPED_TRACE(::testing::Message() << LCount << " materials, reattached " << LReattach << ", order "
                                          << ::testing::PrintToString(LOrder));
        TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
        auto* LBehaviour = New<TJournalBehaviour>(LRoot.get());
        LBehaviour->HasBlock = true;
        std::vector<TVantrelDefaultMaterialSource*> LSources;
        auto Register = [&](TVantrelDefaultMaterialSource* S) {
          TVantrelMaterialBehaviourItem* LItem = S->Behaviours()->Items(S->IndexOfMaterialBehaviour(LBehaviour));
          LItem->OnRegisterUniformBuffer(S->DefaultMaterial(), nullptr, nullptr);
          LItem->OnRegisterUniformBuffer(S->DefaultMaterial(), nullptr, nullptr);
        };
        for (int I = 0; I < LCount; ++I) {
          LSources.push_back(New<TVantrelDefaultMaterialSource>(LRoot.get()));
          LSources.back()->AttachMaterialBehaviour(LBehaviour);
          Register(LSources.back());
        }
        if (LReattach) {
          LSources[0]->DetachMaterialBehaviour(LBehaviour);
          ASSERT_EQ(LSources[0]->Behaviours()->Count(), 0);
          LSources[0]->AttachMaterialBehaviour(LBehaviour);
          Register(LSources[0]);
        }
        for (TVantrelDefaultMaterialSource* S : LSources)
          ASSERT_EQ(S->Behaviours()->Items(0)->UBO(), LBehaviour->Block);
        bool LBehaviourFreed = false;
        for (const int LFreed : LOrder) {
          if (LFreed == LCount) {
            LBehaviour->Free();
            LBehaviourFreed = true;
          } else {
            std::exchange(LSources[size_t(LFreed)], nullptr)->Free();
          }
          for (TVantrelDefaultMaterialSource* S : LSources) {
            if (!S) continue;
            TVantrelMaterialBehaviourItem* LItem = S->Behaviours()->Items(0);
            EXPECT_EQ(LItem->Behaviour(), LBehaviourFreed ? nullptr : LBehaviour);
            ASSERT_EQ(LItem->UBOSize(), 16);
            std::memset(LItem->UBO(), 0x3F, 16);
          }
        }
      } while (std::next_permutation(LOrder.begin(), LOrder.end()));
    }
}

// Two threads each register the block of their own material's behaviour; the first one's
// call ends while the second one's handler runs, and that handler then detaches its own
// behaviour. The second call still learns that its item went.
TEST_F(BehaviourTest, HandlerCallsOnTwoThreadsDoNotMix) {
  auto* LOther = New<TVantrelDefaultMaterialSource>(FRoot.get());
  auto* LOtherBehaviour = New<TJournalBehaviour>(FRoot.get());
  FSource->AttachMaterialBehaviour(FBehaviour);
  LOther->AttachMaterialBehaviour(LOtherBehaviour);
  std::latch LFirstIn(1), LSecondIn(1), LFirstOut(1);
  FBehaviour->DuringRegister = [&] {
    LFirstIn.count_down();
    LSecondIn.wait();
  };
  LOtherBehaviour->DuringRegister = [&] {
    LSecondIn.count_down();
    LFirstOut.wait();
    LOther->DetachMaterialBehaviour(LOtherBehaviour);
  };
  std::thread LFirst([&] {
    FSource->Behaviours()->Items(0)->OnRegisterUniformBuffer(FSource->DefaultMaterial(), nullptr, nullptr);
    LFirstOut.count_down();
  });
  LFirstIn.wait();
  std::thread LSecond([&] {
    LOther->Behaviours()->Items(0)->OnRegisterUniformBuffer(LOther->DefaultMaterial(), nullptr, nullptr);
  });
  LFirst.join();
  LSecond.join();
  EXPECT_EQ(LOther->Behaviours()->Count(), 0);
}

using BehaviourRenderTest = testing::MaterialSceneTest;

// A mesh tree with two materials and one behaviour attached through the top mesh: both
// materials draw its tint; the behaviour keeps refreshing the block of the material that
// stays when the other source goes, and the block stays with that material when the
// behaviour goes too.
TEST_F(BehaviourRenderTest, OneBehaviourOnEveryMaterialOfAMeshTree) {
  Journal.clear();
  auto* LTopSource = New<TVantrelDefaultMaterialSource>(FRoot.get());
  auto* LSubSource = New<TVantrelDefaultMaterialSource>(FRoot.get());
  for (auto* S : {LTopSource, LSubSource}) {
    S->SetColor(0xFF404040);
    S->SetAmbient(0xFF101010);
  }
  TVantrelMesh* LTop = MakeSphere(LTopSource);
  TVantrelMesh* LSub = MakeSphere(LSubSource);
  LSub->SetParent(LTop);
  const TAlphaColor LPlain = PixelAt(*Draw(LSub), OnSphere(0, 0));
  auto* LBehaviour = New<TJournalBehaviour>(FRoot.get());
  LBehaviour->HasBlock = true;
  LTop->AttachMaterialBehaviour(LBehaviour);
  ASSERT_TRUE(LTopSource->MaterialBehaviourAttached(LBehaviour));
  ASSERT_TRUE(LSubSource->MaterialBehaviourAttached(LBehaviour));
  Draw(LTop);
  const TAlphaColor LTinted = PixelAt(*Draw(LSub), OnSphere(0, 0));
  EXPECT_GT(int((LTinted >> 16) & 0xFF), int((LPlain >> 16) & 0xFF) + 40);
  LTopSource->Free();
  LBehaviour->Tint[0] = 0.3f;
  const TAlphaColor LHalf = PixelAt(*Draw(LSub), OnSphere(0, 0));
  EXPECT_LT(int((LHalf >> 16) & 0xFF), int((LTinted >> 16) & 0xFF) - 10);
  EXPECT_GT(int((LHalf >> 16) & 0xFF), int((LPlain >> 16) & 0xFF) + 10);
  LBehaviour->Free();
  EXPECT_EQ(PixelAt(*Draw(LSub), OnSphere(0, 0)), LHalf);
  EXPECT_FALSE(LSubSource->DefaultMaterial()->ErrorOnBuildingShader());
}

TEST_F(BehaviourRenderTest, ABehavioursBlockReachesItsShader) {
  Journal.clear();
  auto* LSource = New<TVantrelDefaultMaterialSource>(FRoot.get());
  LSource->SetColor(0xFF404040);
  LSource->SetAmbient(0xFF101010);
  TVantrelMesh* LSphere = MakeSphere(LSource);
  const TAlphaColor LPlain = PixelAt(*Draw(LSphere), OnSphere(0, 0));
  auto* LBehaviour = New<TJournalBehaviour>(FRoot.get());
  LBehaviour->HasBlock = true;
  LSource->AttachMaterialBehaviour(LBehaviour);
  Journal.clear();
  Draw(LSphere);
  const TAlphaColor LTinted = PixelAt(*Draw(LSphere, "material_behaviour_tint.png"), OnSphere(0, 0));
  // The block is registered after the material's own, the behaviour initialised once and
  // applied at every draw.
  EXPECT_EQ(Journal, (std::vector<std::string>{"B.register", "B.init", "B.apply", "B.apply"}));
  EXPECT_TRUE(LBehaviour->Initialized());
  TVantrelDefaultMaterial* LMaterial = LSource->DefaultMaterial();
  TShaderProgram* LProgram = TVantrelContext::GetProgram(LMaterial->VertexShader(), LMaterial->PixelShader());
  ASSERT_NE(LProgram, nullptr);
  EXPECT_EQ(LProgram->IndexOfUniformBuffer("ShaderData"), 0);
  EXPECT_EQ(LProgram->IndexOfUniformBuffer("JournalData"), 1);
  // Red added, green and blue as they were.
  EXPECT_GT(int((LTinted >> 16) & 0xFF), int((LPlain >> 16) & 0xFF) + 40);
  EXPECT_NEAR(int((LTinted >> 8) & 0xFF), int((LPlain >> 8) & 0xFF), 3);
  // The item given its own behaviour again (as a form does when it sets the reference it
  // holds): the block and the tint are not declared a second time, so the material still
  // builds and draws as before.
  LSource->Behaviours()->Items(0)->SetBehaviour(LBehaviour);
  EXPECT_EQ(PixelAt(*Draw(LSphere), OnSphere(0, 0)), LTinted);
  EXPECT_FALSE(LMaterial->ErrorOnBuildingShader());
}

// A behaviour frees itself from its handlers in the middle of a draw, on its first draw
// (while it is initialised) or at any draw: the draw ends without calling what went, and
// the next draw goes on without it.
TEST_F(BehaviourRenderTest, ABehaviourFreesItselfDuringADraw) {
  for (const bool LOnInit : {true, false}) {
    SCOPED_TRACE(LOnInit ? "on init" : "on apply");
    auto* LSource = New<TVantrelDefaultMaterialSource>(FRoot.get());
    auto* LOther = New<TVantrelDefaultMaterialSource>(FRoot.get());
    TVantrelMesh* LSphere = MakeSphere(LSource);
    auto* LBehaviour = New<TJournalBehaviour>(FRoot.get());
    LBehaviour->HasBlock = true;
    LSource->AttachMaterialBehaviour(LBehaviour);
    LOther->AttachMaterialBehaviour(LBehaviour);
    (LOnInit ? LBehaviour->DuringInit : LBehaviour->DuringApply) = [LBehaviour] { LBehaviour->Free(); };
    Journal.clear();
    Draw(LSphere);
    EXPECT_EQ(Journal.back(), LOnInit ? "B.init" : "B.apply");
    EXPECT_TRUE(LSource->MaterialBehaviours().empty());
    EXPECT_TRUE(LOther->MaterialBehaviours().empty());
    Draw(LSphere);
    EXPECT_FALSE(LSource->DefaultMaterial()->ErrorOnBuildingShader());
    LSphere->Free();
    LSource->Free();
    LOther->Free();
  }
}

// A behaviour frees a material source from its handlers in the middle of a draw: while
// its block is registered or it is initialised (first draw), or at any apply: the source of the material it is
// applied to, drawn by the mesh itself or as the layer of a layered material, or the
// layered source around it. The draw ends without touching what went, the behaviour is
// not applied any more to a material whose source went, and it goes on with others.
TEST_F(BehaviourRenderTest, ABehaviourFreesAMaterialSourceDuringADraw) {
  enum TFreed { Own, Layer, Layered };
  for (const TFreed LFreed : {Own, Layer, Layered})
    for (const THook LHook : {OnRegister, OnInit, OnApply}) {
      SCOPED_TRACE(::testing::Message() << "freed " << int(LFreed) << " from hook " << int(LHook));
      auto* LSource = New<TVantrelDefaultMaterialSource>(FRoot.get());
      TVantrelLayeredMaterialSource* LLayered = nullptr;
      TMaterialSource* LDrawn = LSource;
      if (LFreed != Own) {
        LLayered = New<TVantrelLayeredMaterialSource>(FRoot.get());
        LLayered->AddLayer("layer", LSource);
        LDrawn = LLayered;
      }
      TVantrelMesh* LSphere = MakeSphere(LDrawn);
      auto* LBehaviour = New<TJournalBehaviour>(FRoot.get());
      LBehaviour->HasBlock = true;
      LSource->AttachMaterialBehaviour(LBehaviour);
      TMaterialSource* LVictim = LFreed == Layered ? static_cast<TMaterialSource*>(LLayered) : LSource;
      LBehaviour->During(LHook) = [&LVictim] {
        if (LVictim) std::exchange(LVictim, nullptr)->Free();
      };
      Journal.clear();
      Draw(LSphere);
      ASSERT_EQ(LVictim, nullptr);
      // The material whose source went is applied no further.
      const char* LLast[] = {"B.register", "B.init", "B.apply"};
      EXPECT_EQ(Journal.back(), LFreed == Layered ? "B.apply" : LLast[LHook]);
      if (LFreed == Layer) {
        EXPECT_EQ(LLayered->Materials()->Items(0)->Material(), nullptr);
      } else {
        EXPECT_EQ(LSphere->MaterialSource(), nullptr);
      }
      Draw(LSphere);
      // On another material.
      auto* LOther = New<TVantrelDefaultMaterialSource>(FRoot.get());
      LOther->AttachMaterialBehaviour(LBehaviour);
      LSphere->SetMaterialSource(LOther);
      Journal.clear();
      Draw(LSphere);
      EXPECT_EQ(Journal.back(), "B.apply");
      EXPECT_FALSE(LOther->DefaultMaterial()->ErrorOnBuildingShader());
      LSphere->Free();
      LBehaviour->Free();
      LOther->Free();
      if (LFreed == Layer) LLayered->Free();
      if (LFreed == Layered) LSource->Free();
    }
}

// Three behaviours A, B, C on one material; B's block registration, its first
// initialisation or its apply frees, detaches or clears behaviours (itself included). The draw goes on with every item still
// there, skips none that stays, and touches none that went; the next draw applies the
// ones left.
TEST_F(BehaviourRenderTest, HandlersFreeOrDetachBehavioursDuringTheApply) {
  enum TAction { FreeA, FreeC, DetachA, DetachB, DetachC, Clear };
  struct TCase {
    TAction Action;
    THook Hook;
    std::vector<std::string> First, Next;
  };
  const std::vector<std::string> LAll{"A.init", "A.apply", "B.init", "B.apply", "C.init", "C.apply"};
  const TCase LCases[] = {
      {FreeA, OnInit, LAll, {"B.apply", "C.apply"}},
      {FreeC, OnApply, {"A.init", "A.apply", "B.init", "B.apply"}, {"A.apply", "B.apply"}},
      {DetachA, OnApply, LAll, {"B.apply", "C.apply"}},
      {DetachA, OnInit, LAll, {"B.apply", "C.apply"}},
      {DetachB, OnRegister, {"A.init", "A.apply", "C.init", "C.apply"}, {"A.apply", "C.apply"}},
      {DetachB, OnInit, {"A.init", "A.apply", "B.init", "C.init", "C.apply"}, {"A.apply", "C.apply"}},
      {DetachB, OnApply, LAll, {"A.apply", "C.apply"}},
      {DetachC, OnApply, {"A.init", "A.apply", "B.init", "B.apply"}, {"A.apply", "B.apply"}},
      {Clear, OnRegister, {}, {}},
      {Clear, OnInit, {"A.init", "A.apply", "B.init"}, {}},
      {Clear, OnApply, {"A.init", "A.apply", "B.init", "B.apply"}, {}},
  };
  auto Hooks = [] {
    std::vector<std::string> L;
    for (const std::string& E : Journal)
      if (E.ends_with(".init") || E.ends_with(".apply")) L.push_back(E);
    return L;
  };
  for (const TCase& C : LCases) {
    SCOPED_TRACE(::testing::Message() << "action " << int(C.Action) << " from hook " << int(C.Hook));
    auto* LSource = New<TVantrelDefaultMaterialSource>(FRoot.get());
    TVantrelMesh* LSphere = MakeSphere(LSource);
    std::vector<TJournalBehaviour*> L;
    for (const char* LTag : {"A", "B", "C"}) {
      L.push_back(New<TJournalBehaviour>(FRoot.get()));
      L.back()->Tag = LTag;
      LSource->AttachMaterialBehaviour(L.back());
    }
    L[1]->During(C.Hook) = [&] {
      switch (C.Action) {
        case FreeA: std::exchange(L[0], nullptr)->Free(); break;
        case FreeC: std::exchange(L[2], nullptr)->Free(); break;
        case DetachA: LSource->DetachMaterialBehaviour(L[0]); break;
        case DetachB: LSource->DetachMaterialBehaviour(L[1]); break;
        case DetachC: LSource->DetachMaterialBehaviour(L[2]); break;
        case Clear: LSource->ClearMaterialsBehaviours(); break;
      }
    };
    Journal.clear();
    Draw(LSphere);
    EXPECT_EQ(Hooks(), C.First);
    for (TJournalBehaviour* B : L)
      if (B) B->DuringRegister = B->DuringInit = B->DuringApply = nullptr;
    Journal.clear();
    Draw(LSphere);
    EXPECT_EQ(Hooks(), C.Next);
    EXPECT_FALSE(LSource->DefaultMaterial()->ErrorOnBuildingShader());
    LSphere->Free();
    LSource->Free();
    for (TJournalBehaviour* B : L)
      if (B) B->Free();
  }
}

// A behaviour frees the source of a material applied outside a draw: through the context's
// apply, by a caller holding the material across the apply and the reset, or through the
// material's own apply. Nothing reads the material after its source went: unheld it is
// freed when the apply returns, held it stays (orphaned) until the hold ends.
TEST_F(BehaviourRenderTest, ABehaviourFreesTheSourceOfAMaterialAppliedOutsideADraw) {
  enum TEntry { ContextApply, HeldApplyAndReset, MaterialApply };
  for (const TEntry LEntry : {ContextApply, HeldApplyAndReset, MaterialApply})
    for (const THook LHook : {OnRegister, OnInit, OnApply}) {
      SCOPED_TRACE(::testing::Message() << "entry " << int(LEntry) << ", freed from hook " << int(LHook));
      auto* LSource = New<TVantrelDefaultMaterialSource>(FRoot.get());
      std::vector<TJournalBehaviour*> L;
      for (const char* LTag : {"A", "B"}) {
        L.push_back(New<TJournalBehaviour>(FRoot.get()));
        L.back()->Tag = LTag;
        LSource->AttachMaterialBehaviour(L.back());
      }
      L[0]->HasBlock = true;
      L[0]->During(LHook) = [&LSource] {
        if (LSource) std::exchange(LSource, nullptr)->Free();
      };
      TMaterial* LMaterial = LSource->DefaultMaterial();
      Journal.clear();
      ASSERT_TRUE(FContext->BeginSceneRendering());
      if (LEntry == HeldApplyAndReset) {
        const TMaterialHold LHold(LMaterial);
        FContext->ApplyMaterial(LMaterial);
        EXPECT_TRUE(LMaterial->Orphaned());
        FContext->ResetMaterial(LMaterial);
      } else if (LEntry == ContextApply) {
        FContext->ApplyMaterial(LMaterial);
      } else {
        LMaterial->Apply(FContext);
      }
      FContext->EndSceneRendering();
      ASSERT_EQ(LSource, nullptr);
      // B is not reached once A's handler freed the source.
      const char* LLast[] = {"A.register", "A.init", "A.apply"};
      ASSERT_FALSE(Journal.empty());
      EXPECT_EQ(Journal.back(), LLast[LHook]);
      for (TJournalBehaviour* B : L) B->Free();
    }
}

}  // namespace
}  // namespace vantrel
