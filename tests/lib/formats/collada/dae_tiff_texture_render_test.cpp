// A model from a modelling tool whose texture is a TIFF file: imported from COLLADA into
// the model component and drawn in a viewport frame, the picture shows on the surface.
#include <gtest/gtest.h>

#include "dae_test_support.h"
#include "lib/formats/model.h"
#include "lib/render/render_test_support.h"
#include "support/tiff_files.h"

namespace vantrel {
namespace {

using testing::Blue;
using testing::Green;
using testing::Red;

// A unit square facing a camera on the -z side (its normal towards it), its texture
// coordinates running with x and y, drawn with a material whose diffuse colour is the
// texture of AImage.
std::string TexturedSquare(const std::string& AImage) {
  return testing::DAEDocument(
      "<library_images><image id=\"pic\"><init_from>" + AImage + "</init_from></image></library_images>"
      "<library_effects><effect id=\"e\"><profile_COMMON>"
      "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>pic</init_from></surface></newparam>"
      "<newparam sid=\"smp\"><sampler2D><source>surf</source></sampler2D></newparam>"
      "<technique sid=\"common\"><lambert><diffuse><texture texture=\"smp\" texcoord=\"UV\"/></diffuse></lambert>"
      "</technique></profile_COMMON></effect></library_effects>"
      "<library_materials><material id=\"m\"><instance_effect url=\"#e\"/></material></library_materials>" +
      testing::DAESquareGeometry(
          "<triangles material=\"mat\" count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
          "<input semantic=\"NORMAL\" source=\"#g-nrm\" offset=\"1\"/>"
          "<input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"2\" set=\"0\"/>"
          "<p>0 0 0 2 0 2 1 0 1  0 0 0 3 0 3 2 0 2</p></triangles>",
          "g", "0 0 -1") +
      "<library_visual_scenes><visual_scene id=\"s\"><node id=\"square\"><instance_geometry url=\"#g\">"
      "<bind_material><technique_common><instance_material symbol=\"mat\" target=\"#m\">"
      "<bind_vertex_input semantic=\"UV\" input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material>"
      "</technique_common></bind_material></instance_geometry></node></visual_scene></library_visual_scenes>"
      "<scene><instance_visual_scene url=\"#s\"/></scene>");
}

class DAETiffTexture : public testing::ViewportTest {};

TEST_F(DAETiffTexture, ATiffTextureShowsInTheRenderedFrame) {
  testing::TempDir LDir;
  // Left half red, right half blue, LZW-compressed as modelling tools write it.
  testing::TTiffLayout LLayout;
  LLayout.Compression = testing::TTiffCompression::LZW;
  ASSERT_TRUE(testing::WriteTiffFile((LDir / "paint.tif").string(), 64, 64,
                                     [](int X, int) { return X < 32 ? 0xFFE01010u : 0xFF1010E0u; }, LLayout));
  const std::string LFile = (LDir / "square.dae").string();
  TStringStream(TexturedSquare("paint.tif")).SaveToFile(LFile);

  MakeScene();
  FSphere->SetVisible(false);
  FViewport->SetColor(0xFF808080);
  auto* LModel = New<TVantrelModel>(FForm);
  LModel->SetParent(FViewport);
  LModel->LoadFromFile(TVantrelLoadOptions(LFile, nullptr, nullptr));
  LModel->Position()->SetPoint(TPoint3D(-0.5f, -0.5f, 0));
  FCamera->Position()->SetPoint(TPoint3D(0, 0, -2));
  RenderOnce();
  const TBitmap* LFrame = FViewport->FrameBitmap();
  testing::SaveOpaque(*LFrame, "dae_tiff_texture.png");
  int LRed = 0, LBlue = 0, LOther = 0;
  for (int Y = 0; Y < LFrame->Height(); ++Y)
    for (int X = 0; X < LFrame->Width(); ++X) {
      const TAlphaColor C = LFrame->GetPixel(X, Y);
      const bool LLeft = X < LFrame->Width() / 2;
      if (LLeft && Red(C) > 2 * Blue(C) + 40 && Red(C) > 2 * Green(C) + 40)
        ++LRed;
      else if (!LLeft && Blue(C) > 2 * Red(C) + 40 && Blue(C) > 2 * Green(C) + 40)
        ++LBlue;
      else if (C != Corner())
        ++LOther;
    }
  EXPECT_GT(LRed, 200) << "the picture's left half on the square's left";
  EXPECT_GT(LBlue, 200);
  EXPECT_LT(LOther, (LRed + LBlue) / 10) << "the square shows the picture, not a plain material";
}

}  // namespace
}  // namespace vantrel
