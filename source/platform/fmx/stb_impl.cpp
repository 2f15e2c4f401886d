// The image codecs' implementation, compiled once for the whole engine.
// Only the picture formats the platform bitmap reads through this decoder (textures and
// pictures: PNG, BMP, GIF; JPEG and TIFF go to libraries of their own, TGA and DDS have
// readers of their own): the decoder's other formats are not needed, its PNM reader reads
// past the end of a truncated 16-bit file, and its JPEG reader writes past its tables
// when a Huffman table declares more than 256 codes.
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
// No picture wider or higher than a texture can be: a BMP header of a few bytes could
// otherwise ask for a picture of millions of pixels a side.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_NO_STDIO_DEFAULTS
// The decoder copies a chunk's data into its buffer with memcpy even when the chunk is
// empty, and an empty first IDAT chunk (legal PNG) finds the buffer not yet allocated:
// memcpy with a null pointer, undefined even for zero bytes. Its copies go through a
// memcpy that copies nothing when there is nothing to copy. The C headers it includes
// come first, so that the name is replaced only in the decoder's own code.
#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
namespace {
void* CopyUnlessEmpty(void* ATarget, const void* ASource, size_t ACount) {
  return ACount ? memcpy(ATarget, ASource, ACount) : ATarget;
}
}  // namespace
#define memcpy CopyUnlessEmpty
#include <stb/stb_image.h>
#undef memcpy
#include <stb/stb_image_write.h>
