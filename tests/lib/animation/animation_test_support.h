// What the animation tests share: a skinned model definition (a strip of vertices along X
// bound with up to four weights each to a chain of four joints, with an animation that
// bends the chain) with the positions it must take, and checks.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/animation/test_model.h"
#include "platform/rtl/log.h"

namespace vantrel::testing {

// The weights of vertex AVertex of the strip: up to four joints, summing to ASum.
inline std::vector<float> StripWeights(float AX, float ASum) {
  std::vector<float> LWeights(4);
  float LTotal = 0;
  for (int J = 0; J < 4; ++J) LTotal += LWeights[size_t(J)] = 1.0f / (1.0f + (AX - float(J)) * (AX - float(J)) * 4);
  for (float& W : LWeights) W = W / LTotal * ASum;
  return LWeights;
}

// A model "model" with the mesh "body" (a strip of 13 vertices from x = 0 to 3) skinned to
// the joint chain j0..j3 (each one unit along X from its parent) of the armature "arm".
// Every vertex holds four weights; those of every fourth vertex add up to 0.5, the others
// to 1. With AInvBindMatrices the joint references carry their inverse bind matrices;
// otherwise the joints compute them from the bind pose. The animation "bend" turns every
// joint about Z: 0 at key 0, 30 degrees at key 0.5 and -20 degrees at key 1 (1 s).
struct TSkinnedModelDef {
  explicit TSkinnedModelDef(bool AInvBindMatrices = true) {
    Model = std::make_unique<TModelDef>();
    Model->SetId("model");
    // The test keeps the definition; the model must not free it.
    Model->IsStandalone = true;
    for (int I = 0; I < 13; ++I) Positions.push_back(TPoint3D(I * 0.25f, (I % 2) * 0.2f, 0));
    Body = NewStripDef("body", Model.get(), Positions);

    Armature = new TArmatureDef(Model.get());
    Armature->SetId("arm");
    Model->AddArmature(Armature);
    TJointDef* LParent = nullptr;
    for (int J = 0; J < 4; ++J) {
      LParent = NewJointDef(Armature, LParent, "j" + std::to_string(J),
                            J == 0 ? TMatrix3D::Identity : TMatrix3D::CreateTranslation(TPoint3D(1, 0, 0)));
      Joints.push_back(LParent);
    }

    Controller = new TControllerDef(Body);
    Controller->SetId("skin");
    Model->AddController(Controller);
    Controller->SetSkin(new TSkinDef(Controller));
    Armature->AddController(Controller);
    TSkinDef* LSkin = Controller->Skin();
    LSkin->AddSkeleton(new TJointRefDef(Joints[0], Controller, true));
    for (int J = 0; J < 4; ++J) {
      TJointRefDef* LRef = LSkin->LinkJoint(Joints[size_t(J)]);
      if (AInvBindMatrices) LRef->SetInvBindMatrix(Joints[size_t(J)]->EvaluateGlobalTransformation().Inverse());
    }
    for (int I = 0; I < int(Positions.size()); ++I) {
      const std::vector<float> LWeights = StripWeights(Positions[size_t(I)].X, I % 4 == 0 ? 0.5f : 1.0f);
      Weights.push_back(LWeights);
      for (int J = 0; J < 4; ++J) {
        TJointRefDef* LRef = LSkin->GetJointRef(Joints[size_t(J)]);
        LRef->Indices.push_back(I);
        LRef->Weights.push_back(LWeights[size_t(J)]);
      }
    }

    Bend = new TAnimationDef(Model.get());
    Bend->SetId("bend");
    Model->AddAnimation(Bend);
    for (int J = 0; J < 4; ++J) {
      const TMatrix3D LBind = Joints[size_t(J)]->Transform();
      AddJointTrack(Bend, Joints[size_t(J)], 1.0f,
                    {{0.0f, LBind}, {0.5f, RotationZ(30) * LBind}, {1.0f, RotationZ(-20) * LBind}});
    }
  }

  static TMatrix3D RotationZ(float ADegrees) { return TMatrix3D::CreateRotationZ(ADegrees * 3.14159265f / 180); }

  // Where vertex AIndex is when every joint's local matrix is ALocals[joint], computed
  // here from the definitions alone.
  TPoint3D Expected(int AIndex, const std::vector<TMatrix3D>& ALocals) const {
    const TPoint3D P = Positions[size_t(AIndex)];
    TMatrix3D LGlobal = TMatrix3D::Identity;
    TPoint3D LResult = P;
    float LSum = 0;
    TPoint3D LAcc(0, 0, 0);
    for (int J = 0; J < 4; ++J) {
      LGlobal = ALocals[size_t(J)] * LGlobal;
      const TMatrix3D LSkinning = Joints[size_t(J)]->EvaluateGlobalTransformation().Inverse() * LGlobal;
      const float W = Weights[size_t(AIndex)][size_t(J)];
      LAcc = LAcc + (P * LSkinning) * W;
      LSum += W;
    }
    LResult = P * (1 - LSum) + LAcc;
    return LResult;
  }

  // The local matrices of the bend at normalised time AT (the keys' matrices joined
  // entry by entry).
  std::vector<TMatrix3D> BendLocals(float AT) const {
    std::vector<TMatrix3D> LResult;
    for (int J = 0; J < 4; ++J) {
      const TMatrix3D LBind = Joints[size_t(J)]->Transform();
      TMatrix3D A = LBind, B = RotationZ(30) * LBind;
      float F = AT / 0.5f;
      if (AT > 0.5f) {
        A = RotationZ(30) * LBind;
        B = RotationZ(-20) * LBind;
        F = (AT - 0.5f) / 0.5f;
      }
      TMatrix3D M;
      for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C) M.m[R][C] = A.m[R][C] + (B.m[R][C] - A.m[R][C]) * F;
      LResult.push_back(M);
    }
    return LResult;
  }

  std::unique_ptr<TModelDef> Model;
  TMeshDef* Body = nullptr;
  TArmatureDef* Armature = nullptr;
  TControllerDef* Controller = nullptr;
  TAnimationDef* Bend = nullptr;
  std::vector<TJointDef*> Joints;
  std::vector<TPoint3D> Positions;
  std::vector<std::vector<float>> Weights;
};

// The message of the exception AProc raises; empty when it raises none.
inline std::string MessageOf(const std::function<void()>& AProc) {
  try {
    AProc();
  } catch (const Exception& E) {
    return E.Message();
  }
  return {};
}

inline ::testing::AssertionResult NearPoint(const TPoint3D& AActual, const TPoint3D& AExpected,
                                            float ATolerance = 1e-4f) {
  if (std::fabs(AActual.X - AExpected.X) <= ATolerance && std::fabs(AActual.Y - AExpected.Y) <= ATolerance &&
      std::fabs(AActual.Z - AExpected.Z) <= ATolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << AActual.X << ", " << AActual.Y << ", " << AActual.Z << ") is not ("
                                       << AExpected.X << ", " << AExpected.Y << ", " << AExpected.Z << ")";
}

}  // namespace vantrel::testing
