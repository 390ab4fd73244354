// Draws the instrument's icon (a knob in the editor's colours) and writes it as a Windows icon
// file, the form hosts look for next to the library: NAME.ico with 64 x 64 and 32 x 32 images as
// 32-bit bitmaps with alpha. Run at build time; the path to write is its only argument.
#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

void put16(std::vector<std::uint8_t>& bytes, unsigned value) {
    for (int shift = 0; shift < 16; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put32(std::vector<std::uint8_t>& bytes, unsigned value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void paint(cairo_t* cr) {
    constexpr double radius = 12.0, left = 2.0, top = 2.0, side = 60.0;
    cairo_new_path(cr);
    cairo_arc(cr, left + side - radius, top + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, left + side - radius, top + side - radius, radius, 0, kPi / 2);
    cairo_arc(cr, left + radius, top + side - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, left + radius, top + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.125, 0.133, 0.149);
    cairo_fill(cr);

    constexpr double start = -1.25 * kPi, end = 0.25 * kPi, at = -0.1 * kPi;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 7);
    cairo_new_path(cr);
    cairo_set_source_rgb(cr, 0.302, 0.318, 0.349);
    cairo_arc(cr, 32, 34, 19, start, end);
    cairo_stroke(cr);
    cairo_new_path(cr);
    cairo_set_source_rgb(cr, 0.949, 0.600, 0.220);
    cairo_arc(cr, 32, 34, 19, start, at);
    cairo_stroke(cr);
    cairo_new_path(cr);
    cairo_set_source_rgb(cr, 0.176, 0.188, 0.208);
    cairo_arc(cr, 32, 34, 12, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_line_width(cr, 4);
    cairo_set_source_rgb(cr, 0.878, 0.886, 0.902);
    cairo_move_to(cr, 32 + 3 * std::cos(at), 34 + 3 * std::sin(at));
    cairo_line_to(cr, 32 + 10 * std::cos(at), 34 + 10 * std::sin(at));
    cairo_stroke(cr);
}

// One image of the icon file: a bitmap header (height doubled for the mask that follows), the
// pixels bottom row first as blue, green, red, alpha, then an all-clear mask (alpha rules).
std::vector<std::uint8_t> iconImage(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 64.0, size / 64.0);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    const auto side = static_cast<unsigned>(size);
    std::vector<std::uint8_t> bytes;
    put32(bytes, 40);
    put32(bytes, side);
    put32(bytes, side * 2);
    put16(bytes, 1);
    put16(bytes, 32);
    for (int field = 0; field < 6; ++field) put32(bytes, 0);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = size - 1; row >= 0; --row) {
        for (int column = 0; column < size; ++column) {
            std::uint32_t pixel = 0;
            const unsigned char* at = data + row * stride + column * 4;
            pixel = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                    static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
            const unsigned alpha = pixel >> 24;
            std::array<unsigned, 3> colour{pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF};
            // cairo keeps colours multiplied by alpha; icon files do not.
            if (alpha > 0 && alpha < 255)
                for (unsigned& channel : colour) channel = channel * 255 / alpha;
            for (unsigned channel : colour) bytes.push_back(static_cast<std::uint8_t>(channel));
            bytes.push_back(static_cast<std::uint8_t>(alpha));
        }
    }
    const int maskRowBytes = (size + 31) / 32 * 4;
    bytes.insert(bytes.end(), static_cast<std::size_t>(maskRowBytes * size), 0);
    cairo_surface_destroy(surface);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ICON_FILE\n", argv[0]);
        return 2;
    }
    constexpr std::array<int, 2> kSizes{64, 32};
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : kSizes) images.push_back(iconImage(size));

    std::vector<std::uint8_t> file;
    put16(file, 0);
    put16(file, 1);  // an icon, not a cursor
    put16(file, static_cast<unsigned>(kSizes.size()));
    auto offset = static_cast<unsigned>(6 + 16 * kSizes.size());
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        file.push_back(static_cast<std::uint8_t>(kSizes[i]));
        file.push_back(static_cast<std::uint8_t>(kSizes[i]));
        file.push_back(0);
        file.push_back(0);
        put16(file, 1);
        put16(file, 32);
        put32(file, static_cast<unsigned>(images[i].size()));
        put32(file, offset);
        offset += static_cast<unsigned>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
