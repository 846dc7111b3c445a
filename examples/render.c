/* Renders the built-in scene of render_scene.h with the library's calls
 * from end to end and writes it as a PNG.
 *
 *   ozmr_render [out.png [width height]]     (default render.png, 640 x 480) */
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include "render_scene.h"

/* linear colour to 8-bit sRGB-like gamma */
static png_byte toByte(float v) {
  float g;
  /* Written as a negated test so that NaN also ends here as 0 and never reaches the cast below. */
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  g = powf(v, 1.0f / 2.2f);
  /* Adding 0.5 rounds to nearest: 0.5 gives g of about 0.730, then 186.6, stored as 186. */
  return (png_byte)(g * 255.0f + 0.5f);
}

static int writePng(const char* path, const RenderImage* img) {
  FILE* f = fopen(path, "wb");
  png_structp png;
  png_infop info;
  png_bytep row = NULL;
  int32_t x, y;
  if (!f) return 0;
  png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  info = png ? png_create_info_struct(png) : NULL;
  /* With no error handler installed, libpng reports a later failure by jumping back to this
     setjmp, so one branch serves failed creation and failed writing. */
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : NULL);
    free(row);
    fclose(f);
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)img->width, (png_uint_32)img->height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  row = (png_bytep)malloc(3 * (size_t)img->width);
  /* png_error does not return, so the loop below never sees a null row. */
  if (!row) png_error(png, "out of memory");
  for (y = 0; y < img->height; ++y) {
    for (x = 0; x < img->width; ++x) {
      const size_t i = (size_t)y * (size_t)img->width + (size_t)x;
      row[3 * x] = toByte(img->rgb[0][i]);
      row[3 * x + 1] = toByte(img->rgb[1][i]);
      row[3 * x + 2] = toByte(img->rgb[2][i]);
    }
    png_write_row(png, row);
  }
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  free(row);
  /* Closing flushes buffered bytes, so a full disk may show up only here. */
  return fclose(f) == 0;
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "render.png";
  /* Size arguments count only as a pair; a width alone leaves 640 x 480. Text without a number
     parses as 0 and fails the range check. */
  const long width = argc > 3 ? strtol(argv[2], NULL, 10) : 640;
  const long height = argc > 3 ? strtol(argv[3], NULL, 10) : 480;
  RenderScene scene;
  RenderImage img;
  int32_t i, shadowed = 0;
  /* The upper limit keeps width * height at 67,108,864 or less, which fits the int32_t pixel
     counts. */
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    fprintf(stderr, "usage: %s [out.png [width height]], sizes 1 to 8192\n", argv[0]);
    return 2;
  }
  if (!renderMakeScene(&scene)) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  /* On failure renderImage has already released the image, leaving just the scene to free. */
  if (!renderImage(&scene, (int32_t)width, (int32_t)height, &img)) {
    fprintf(stderr, "rendering failed\n");
    renderFreeScene(&scene);
    return 1;
  }
  /* Each entry is 0 or 1, so the sum is a pixel count. */
  for (i = 0; i < img.width * img.height; ++i) shadowed += img.shadowed[i];
  if (!writePng(path, &img)) {
    fprintf(stderr, "cannot write %s\n", path);
    renderFreeImage(&img);
    renderFreeScene(&scene);
    return 1;
  }
  printf("%s: %ld x %ld pixels, %d triangles, %d pixels in shadow\n", path, width, height, scene.triangleCount,
         shadowed);
  renderFreeImage(&img);
  renderFreeScene(&scene);
  return 0;
}
