// The image codecs' implementation, compiled once for the whole engine.
// Only the picture formats the engine reads through the platform bitmap (textures and
// pictures: PNG, JPEG, BMP, GIF; TGA and DDS have readers of their own): the decoder's
// other formats are not needed, and its PNM reader reads past the end of a truncated
// 16-bit file.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
// No picture wider or higher than a texture can be: a BMP header of a few bytes could
// otherwise ask for a picture of millions of pixels a side.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_NO_STDIO_DEFAULTS
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
