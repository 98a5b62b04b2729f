/* A C host that links the module: runs the corner job on picture.bmp (written by
 * mask_picture) into corners.bmp, and on a file that does not exist. */
#include <stdio.h>
#include <vantrel_bmp_corners.h>

int main(void) {
    const int32_t done = BMPCorners(u"picture.bmp", u"corners.bmp");
    const int32_t refused = BMPCorners(u"no-such-picture.bmp", u"never.bmp");
    printf("corners_host: %d %d\n", (int)done, (int)refused);
    return done == BMPCORNERS_LOADED && refused == BMPCORNERS_NOT_LOADED ? 0 : 1;
}
