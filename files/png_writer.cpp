/*
 * Turns a bitmap into a PNG held in a string, using libpng's simplified API. The pixels are first
 * unpacked into an RGB buffer, which libpng then encodes twice: once to learn the size, once to
 * fill the string. If either pass fails, error gets libpng's message and the result is empty.
 */
#include "files/png_writer.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace orvalis::files {

std::string EncodePng(const TBitmap& bitmap, std::string& error) {
    const int w = bitmap.Width(), h = bitmap.Height();
    // The bitmap holds 0xFFRRGGBB per pixel; the PNG gets R, G, B bytes.
    std::vector<unsigned char> rgb(std::size_t(w) * std::size_t(h) * 3);
    unsigned char* p = rgb.data();
    for (int y = 0; y < h; ++y) {
        const TPixel* row = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            *p++ = static_cast<unsigned char>(row[x] >> 16);
            *p++ = static_cast<unsigned char>(row[x] >> 8);
            *p++ = static_cast<unsigned char>(row[x]);
        }
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    // Rows are packed without padding: a width of 5 gives a stride of 15.
    const png_int_32 stride = png_int_32(w) * 3;

    // Given a null buffer, libpng only stores the needed size here.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr)) {
        error = std::string("PNG encoding failed: ") + image.message;
        png_image_free(&image);
        return {};
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), stride, nullptr)) {
        error = std::string("PNG encoding failed: ") + image.message;
        png_image_free(&image);
        return {};
    }
    out.resize(size);
    return out;
}

}  // namespace orvalis::files
