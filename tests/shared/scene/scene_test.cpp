// The scene model on its own: the exposure arithmetic, an image file as the
// scene (PNG, JPEG, CMYK and YCCK JPEGs) and the files it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shared/overlay/overlay.h"
#include "shared/scene/image_file.h"
#include "shared/scene/scene.h"

namespace fs = std::filesystem;
namespace scene = kx::scene;

namespace {

class SceneModel : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kx_scene_model_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::string error;
        scene::load("", &error);  // the built-in landscape again
        fs::remove_all(dir);
    }
};

TEST_F(SceneModel, OneStopIsAFactorOfTwo) {
    struct Case {
        scene::Exposure e;
        double factor;
    } cases[] = {
        {{100, 8000, 56}, 1.0},     {{200, 8000, 56}, 2.0},   {{100, 16000, 56}, 2.0},
        {{100, 8000, 40}, 1.96},    {{100, 8000, 80}, 0.49},  {{800, 4000, 56}, 4.0},
        {{0, 8000, 56}, 0.5},       // nonsense values are taken at the nearest usable one
        {{100, -5, 56}, 1.0 / 8000}, {{100, 8000, 0}, 64.0},
        {{100, 8000, 56, 1.5}, 1.5},  // the sensor's gain multiplies it
    };
    for (const Case& c : cases)
        EXPECT_NEAR(scene::exposure_factor(c.e), c.factor, c.factor * 0.01)
            << c.e.iso << " " << c.e.shutter_us << " " << c.e.aperture_x10;
}


TEST_F(SceneModel, AnImageFileIsTheScene) {
    // A PNG half black, half white (the overlay's writer makes it).
    std::vector<uint8_t> rgb(64 * 32 * 3, 0);
    for (int y = 0; y < 32; y++)
        for (int x = 32; x < 64; x++)
            for (int ch = 0; ch < 3; ch++) rgb[(size_t(y) * 64 + x) * 3 + ch] = 255;
    std::string error;
    fs::path png = dir / "scene.png";
    ASSERT_TRUE(kx::overlay::write_png(png.string(), rgb.data(), 64, 32, &error)) << error;
    ASSERT_TRUE(scene::load(png.string(), &error)) << error;
    std::vector<uint8_t> out;
    scene::develop(64, 32, {400, 8000, 56}, 1, &out);
    EXPECT_LT(out[(16 * 64 + 8) * 3], 20);    // black stays black
    EXPECT_GT(out[(16 * 64 + 56) * 3], 235);  // its white is white at the start-up exposure

    // A sound JPEG cut short: the decoder would make up the missing rows.
    fs::path jpg = dir / "scene.jpg";
    ASSERT_TRUE(scene::write_jpeg(jpg.string(), rgb.data(), 64, 32, 90, nullptr));
    std::ifstream jin(jpg, std::ios::binary);
    std::string jpeg_bytes((std::istreambuf_iterator<char>(jin)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(scene::load(jpg.string(), &error)) << error;

    struct Bad {
        std::string content;
        const char* says;
    } bad[] = {
        {"", "neither a PNG nor a JPEG"},
        {"GIF89a......", "neither a PNG nor a JPEG"},
        {std::string("\x89PNG\r\n\x1a\n", 8) + "broken", "damaged PNG"},
        {std::string("\xff\xd8\xff\xe0", 4) + "broken", "damaged JPEG"},
        {jpeg_bytes.substr(0, jpeg_bytes.size() * 2 / 3), "damaged JPEG: Premature end of JPEG file"},
    };
    for (const Bad& b : bad) {
        fs::path f = dir / "bad.img";
        std::ofstream(f, std::ios::binary) << b.content;
        EXPECT_FALSE(scene::load(f.string(), &error));
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
    EXPECT_FALSE(scene::load((dir / "missing.png").string(), &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_FALSE(scene::load(dir.string(), &error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}


// A JPEG of four inks (as print workflows save them): CMYK or YCCK, with the
// Adobe marker's inverted inks, comes out as the colours it shows.
void write_cmyk_jpeg(const std::string& path, J_COLOR_SPACE stored, const uint8_t ink[4]) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(16 * 4);
    for (int x = 0; x < 16; x++)
        for (int ch = 0; ch < 4; ch++) row[size_t(x) * 4 + size_t(ch)] = uint8_t(255 - ink[ch]);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
}

TEST_F(SceneModel, ACmykOrYcckJpegIsTheColoursItShows) {
    const struct {
        J_COLOR_SPACE stored;
        uint8_t ink[4];  // cyan, magenta, yellow, black: 255 full ink
        int r, g, b;
    } cases[] = {
        {JCS_CMYK, {0, 0, 0, 0}, 255, 255, 255},     {JCS_CMYK, {255, 0, 0, 0}, 0, 255, 255},
        {JCS_CMYK, {0, 255, 255, 0}, 255, 0, 0},     {JCS_CMYK, {0, 0, 0, 128}, 127, 127, 127},
        {JCS_YCCK, {0, 255, 0, 0}, 255, 0, 255},     {JCS_YCCK, {0, 0, 0, 255}, 0, 0, 0},
    };
    for (const auto& k : cases) {
        std::string path = (dir / "cmyk.jpg").string(), error;
        write_cmyk_jpeg(path, k.stored, k.ink);
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(scene::read_image(path, &w, &h, &rgb, &error)) << error;
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 8);
        const uint8_t* p = &rgb[(4 * 16 + 8) * 3];
        EXPECT_NEAR(p[0], k.r, 6) << int(k.stored) << " " << int(k.ink[0]) << int(k.ink[1]);
        EXPECT_NEAR(p[1], k.g, 6);
        EXPECT_NEAR(p[2], k.b, 6);
        EXPECT_TRUE(scene::load(path, &error)) << error;
    }
}

}  // namespace
