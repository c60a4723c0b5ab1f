#include "jpegimage.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace common {

namespace {
// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// decoder, which then gives up with a null image instead of ending the program.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr) {}
} // namespace

namespace {
// The part between setjmp and a possible longjmp: it owns no object with a destructor, so a
// jump out of libjpeg skips nothing; the image lives in the caller.
bool decodeInto(const QByteArray& data, QImage* image)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                    QImage::Format_RGBX8888);
    if (image->isNull()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // A truncated or damaged picture only warns and comes out half grey: refuse it too.
    const bool intact = info.err->num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return intact;
}
} // namespace

QImage decodeJpeg(const QByteArray& data)
{
    QImage image;
    if (data.isEmpty() || !decodeInto(data, &image))
        return {};
    return image;
}

} // namespace common
