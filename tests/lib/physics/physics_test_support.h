// What the physics system tests share: the demo's physics set-up read from form text (a
// height-map terrain, a falling sphere and the physics system with their two prefabs), the
// main-thread queue drained, and the terrain's surface found by a ray.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "lib/physics/physics.h"
#include "lib/physics/rigid/collider_terrain.h"
#include "lib/scene/sphere.h"
#include "lib/scene/terrain.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"

namespace vantrel::testing {

// A shallow bowl: a flat floor over the middle fifth of the map, rising towards its rim.
inline std::string BowlMapHex(int ASize = 64) {
  TObjectPtr<TBitmap> LMap(New<TBitmap>());
  LMap->SetSize(ASize, ASize);
  for (int Y = 0; Y < ASize; ++Y)
    for (int X = 0; X < ASize; ++X) {
      const double U = double(X) / (ASize - 1) - 0.5, V = double(Y) / (ASize - 1) - 0.5;
      const auto R = uint8_t(std::clamp(0.3 + 0.8 * std::max(0.0, U * U + V * V - 0.04), 0.0, 1.0) * 255);
      LMap->SetPixel(X, Y, MakeAlphaColor(R, R, R));
    }
  std::string LHex;
  for (uint8_t B : LMap->SaveToPngBytes()) LHex += IntToHex(uint32_t(B), 2);
  return LHex;
}

// The demo form's terrain, sphere and physics system (inactive, asynchronous as stored).
inline std::string DemoPhysicsForm() {
  static const std::string LMap = BowlMapHex();
  return "object Root: TComponent\n"
         "  object VantrelTerrain1: TVantrelTerrain\n"
         "    Position.Y = 50.000000000000000000\n"
         "    Width = 500.000000000000000000\n    Height = 50.000000000000000000\n"
         "    Depth = 500.000000000000000000\n    Opaque = True\n"
         "    ResolutionX = 64\n    ResolutionY = 64\n    HeightMap.PNG = {" + LMap + "}\n"
         "  end\n"
         "  object VantrelSphere1: TVantrelSphere\n"
         "    Position.X = -15.000000000000000000\n    Position.Y = -25.000000000000000000\n"
         "    Width = 5.000000000000000000\n    Height = 5.000000000000000000\n"
         "    Depth = 5.000000000000000000\n    HitTest = False\n    Opaque = True\n"
         "  end\n"
         "  object VantrelPhysicsSystem1: TVantrelPhysicsSystem\n"
         "    Width = 500.000000000000000000\n    Height = 500.000000000000000000\n"
         "    Depth = 500.000000000000000000\n    Opaque = True\n"
         "    Active = False\n    Async = True\n    Accuracy = 10\n"
         "    Colliders = <\n"
         "      item\n        Control = VantrelTerrain1\n        Kind = ckTerrain\n"
         "        BodyType = eStaticBody\n        LinearDamping = 0.500000000000000000\n"
         "        AngularDamping = 0.200000000000000000\n        Layers = 1\n"
         "        AllowSleep = True\n        Active = True\n        Friction = 0.400000005960464500\n"
         "        Restitution = 0.200000002980232200\n        Density = 1.000000000000000000\n"
         "        Sensor = False\n        AllowSubColliders = False\n      end\n"
         "      item\n        Control = VantrelSphere1\n        Kind = ckSphere\n"
         "        BodyType = eDynamicBody\n        LinearDamping = 0.500000000000000000\n"
         "        AngularDamping = 0.200000000000000000\n        Layers = 1\n"
         "        AllowSleep = True\n        Active = True\n        Friction = 0.400000005960464500\n"
         "        Restitution = 0.200000002980232200\n        Density = 0.009999999776482582\n"
         "        Sensor = False\n        AllowSubColliders = False\n      end>\n"
         "  end\n"
         "end\n";
}

struct TDemoPhysics {
  TObjectPtr<TComponent> Root;
  TVantrelTerrain* Terrain = nullptr;
  TVantrelSphere* Sphere = nullptr;
  TVantrelPhysicsSystem* System = nullptr;
};

inline TDemoPhysics LoadDemoPhysics() {
  TDemoPhysics D;
  D.Root.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(DemoPhysicsForm(), D.Root.get());
  D.Terrain = dynamic_cast<TVantrelTerrain*>(D.Root->FindComponent("VantrelTerrain1"));
  D.Sphere = dynamic_cast<TVantrelSphere*>(D.Root->FindComponent("VantrelSphere1"));
  D.System = dynamic_cast<TVantrelPhysicsSystem*>(D.Root->FindComponent("VantrelPhysicsSystem1"));
  return D;
}

// Runs the calls queued for the main thread until none is left.
inline void DrainQueue() {
  while (TThread::CheckSynchronize()) {
  }
}

inline TRigidBody* BodyOf(const TComponent* AControl) { return dynamic_cast<TRigidBody*>(AControl->TagObject()); }

// Where a ray straight down (+Y) at (X, Z) meets the terrain's collider; NaN on a miss.
inline float SurfaceY(const TVantrelTerrain& ATerrain, float X, float Z) {
  TRigidBody* LBody = BodyOf(&ATerrain);
  if (!LBody || !LBody->GetFirstCollider()) return NAN;
  TRigidRaycastData LRay;
  LRay.Set({X, -1000, Z}, {0, 1, 0}, 2000);
  if (!LBody->GetFirstCollider()->Raycast(LBody->GetTransform(), &LRay)) return NAN;
  return LRay.GetImpactPoint().Y;
}

}  // namespace vantrel::testing
