// The image codecs' implementation, compiled once for the whole engine.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_NO_STDIO_DEFAULTS
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
