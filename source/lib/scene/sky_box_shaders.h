// The GLSL stages of the sky box material: a vertex stage for the cube map and one for the
// procedural and blank skies, and one fragment stage per mode. All read the uniform block
// "SkyBoxShaderData" and write the renderer's five targets like any scene material.
#pragma once

#include <string>

namespace vantrel::sky_box_shaders {

std::string CubeMapVertexShader();
std::string ProceduralVertexShader();
std::string CubeMapFragmentShader();
std::string ProceduralFragmentShader();
std::string BlankFragmentShader();

}  // namespace vantrel::sky_box_shaders
