/* stb_image's loader and writer, compiled here with the bench build's own optimisation
   rather than taken from Debian's libstb.a, so that the peer runs at its best. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image.h"
#include "stb_image_write.h"
