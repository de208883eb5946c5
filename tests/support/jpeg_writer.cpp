// JPEG data for tests over libjpeg. libjpeg reports errors through error_exit, which must not
// return: it longjmps back to the calling function here. No C++ object with a destructor lives
// in the frames that the jump crosses (only libjpeg's C frames and the trivial handler).
#include "jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace swftest {

namespace {
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void quietOutput(j_common_ptr) {}

// Packed RGB rows of the picture (alpha dropped).
std::vector<uint8_t> rgbRows(const Image& img) {
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(img.width) * img.height * 3);
    for (size_t i = 0; i + 3 < img.rgba.size(); i += 4)
        rgb.insert(rgb.end(), img.rgba.begin() + i, img.rgba.begin() + i + 3);
    return rgb;
}

Bytes takeBuffer(unsigned char*& buf, unsigned long size) {
    Bytes out(buf, buf + size);
    std::free(buf);
    buf = nullptr;
    return out;
}

// Compresses into *imageBuf; with tablesBuf also writes a tables-only stream first and leaves the
// tables out of the image. Returns false on a libjpeg error.
bool compress(const Image& img, int quality, const std::vector<uint8_t>& rgb, unsigned char** imageBuf,
              unsigned long* imageSize, unsigned char** tablesBuf, unsigned long* tablesSize) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = quietOutput;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.image_width = img.width;
    cinfo.image_height = img.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (tablesBuf) {
        jpeg_mem_dest(&cinfo, tablesBuf, tablesSize);
        jpeg_write_tables(&cinfo); // marks the tables as sent
    }
    jpeg_mem_dest(&cinfo, imageBuf, imageSize);
    jpeg_start_compress(&cinfo, tablesBuf ? FALSE : TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * img.width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Reads the stream into rgb (sized by the header). Returns false with the message in err.
bool decompress(const Bytes& data, const Bytes* tables, std::vector<uint8_t>& rgb, uint32_t& width,
                uint32_t& height, char* message) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = quietOutput;
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    if (tables) {
        jpeg_mem_src(&cinfo, tables->data(), static_cast<unsigned long>(tables->size()));
        jpeg_read_header(&cinfo, FALSE);
    }
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
} // namespace

Bytes encodeJpeg(const Image& img, int quality) {
    std::vector<uint8_t> rgb = rgbRows(img);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (!compress(img, quality, rgb, &buf, &size, nullptr, nullptr)) {
        std::free(buf);
        return {};
    }
    return takeBuffer(buf, size);
}

JpegParts encodeJpegAbbreviated(const Image& img, int quality) {
    std::vector<uint8_t> rgb = rgbRows(img);
    unsigned char *buf = nullptr, *tablesBuf = nullptr;
    unsigned long size = 0, tablesSize = 0;
    JpegParts parts;
    if (compress(img, quality, rgb, &buf, &size, &tablesBuf, &tablesSize)) {
        parts.tables = takeBuffer(tablesBuf, tablesSize);
        parts.image = takeBuffer(buf, size);
    }
    std::free(buf);
    std::free(tablesBuf);
    return parts;
}

bool decodeJpeg(const Bytes& data, Image& out, std::string* error, const Bytes* tables) {
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
    char message[JMSG_LENGTH_MAX] = {0};
    if (data.empty() || !decompress(data, tables, rgb, width, height, message)) {
        if (error)
            *error = data.empty() ? "empty JPEG data" : message;
        return false;
    }
    Image img(width, height);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        std::memcpy(&img.rgba[i * 4], &rgb[i * 3], 3);
    out = std::move(img);
    return true;
}

} // namespace swftest
