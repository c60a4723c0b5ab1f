// Writes a valid image file, built by the image maker from a short hex dump, to the path
// given: the image file fuzz target's seed of a file the loader accepts.

#include "imagebuffer.h"
#include "imagemaker.h"

#include <cstdio>
#include <fstream>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE-FILE\n", argv[0]);
        return 2;
    }
    auto buffer = std::make_unique<pageflash::ImageBuffer>();
    const pageflash::MakeImageResult image =
        pageflash::MakeImage(*buffer, "0C\r\n94\r\n2A\r\n00\r\n\r\nFF\r\n1f\r\n");
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.imageFile.data()),
              static_cast<std::streamsize>(image.imageFile.size()));
    out.close();
    if (!image.ok() || !out) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
