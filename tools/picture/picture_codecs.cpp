// picture_codecs.cpp - PNG, JPEG and GIF files to pictures with libpng,
// libjpeg-turbo and giflib, and the choice of decoder by a file's contents.
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// (after jpeglib.h, which it needs)
#include <jerror.h>

#include "tools/picture/picture.h"

namespace tarn {
namespace {

bool StartsWith(const Bytes &f, const char *magic, size_t length) {
  return f.size() >= length && std::memcmp(f.data(), magic, length) == 0;
}

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the decode with the message kept.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  JpegError *e = reinterpret_cast<JpegError *>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->back, 1);
}

// Warnings on damaged data decode on, but data that ends early is an error
// at once: the library would fill the rest of a picture of any size.
void JpegMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(info);
}

// Decodes into `pic`; returns the library's message on failure, "" when it
// worked.  Plain data only lives across setjmp, so nothing is skipped.
std::string DecodeJpegInto(const uint8_t *data, size_t size, Picture &pic, const std::string &name,
                           uint64_t maxPixels) {
  jpeg_decompress_struct info;
  JpegError error;
  std::vector<uint8_t> line;  // before setjmp: a jump back skips no destructor
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.emit_message = JpegMessage;
  if (setjmp(error.back)) {
    jpeg_destroy_decompress(&info);
    return error.message;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // CMYK and YCCK come out as CMYK, which is converted below; every other
  // colour space the library turns into RGB itself.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  if (uint64_t(info.output_width) * info.output_height > maxPixels) {
    jpeg_destroy_decompress(&info);
    CheckPictureSize(info.output_width, info.output_height, name, maxPixels);
  }
  jpeg_start_decompress(&info);
  pic.width = info.output_width;
  pic.height = info.output_height;
  pic.rgba.resize(uint64_t(pic.width) * pic.height * 4);
  const unsigned components = unsigned(info.output_components);
  line.resize(uint64_t(pic.width) * components);
  // Adobe's CMYK JPEGs store the inks inverted.
  const bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    uint8_t *out = &pic.rgba[uint64_t(info.output_scanline) * pic.width * 4];
    JSAMPROW rows[1] = {line.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (uint32_t x = 0; x < pic.width; ++x, out += 4) {
      const uint8_t *in = &line[uint64_t(x) * components];
      if (cmyk) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[0] = uint8_t(c * k / 255);
        out[1] = uint8_t(m * k / 255);
        out[2] = uint8_t(y * k / 255);
      } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
      out[3] = 255;
    }
  }
  if (info.density_unit == 2) {  // dots per centimetre
    pic.xPelsPerMeter = int32_t(info.X_density) * 100;
    pic.yPelsPerMeter = int32_t(info.Y_density) * 100;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return "";
}

// giflib's text for an error code; it has none for some codes.
std::string GifProblem(int code) {
  const char *text = GifErrorString(code);
  return text ? text : "giflib error " + std::to_string(code);
}

struct GifSource {
  const Bytes &file;
  size_t at = 0;
};

int ReadGif(GifFileType *gif, GifByteType *out, int length) {
  GifSource *s = static_cast<GifSource *>(gif->UserData);
  size_t n = std::min(size_t(length), s->file.size() - s->at);
  std::memcpy(out, s->file.data() + s->at, n);
  s->at += n;
  return int(n);
}

}  // namespace

void CheckPictureSize(uint64_t width, uint64_t height, const std::string &name, uint64_t maxPixels) {
  if (width && height && width * height <= maxPixels) return;
  throw ToolError(name + ": the picture is " + std::to_string(width) + " x " +
                  std::to_string(height) + " pixels; a splash holds at most " +
                  std::to_string(maxPixels) + " pixels (and should fit the screen)");
}

Picture DecodePng(const uint8_t *data, size_t size, const std::string &name, uint64_t maxPixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size))
    throw ToolError(name + ": the PNG cannot be read: " + image.message);
  Picture pic;
  pic.format = "PNG";
  pic.width = image.width;
  pic.height = image.height;
  try {
    CheckPictureSize(image.width, image.height, name, maxPixels);
  } catch (...) {
    png_image_free(&image);
    throw;
  }
  // Every PNG type (palette, grey, 16-bit, with tRNS or gamma) comes out as
  // 8-bit sRGB with alpha.
  image.format = PNG_FORMAT_RGBA;
  pic.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pic.rgba.data(), 0, nullptr))
    throw ToolError(name + ": the PNG cannot be decoded: " + image.message);
  return pic;
}

Picture DecodeJpeg(const uint8_t *data, size_t size, const std::string &name, uint64_t maxPixels) {
  Picture pic;
  pic.format = "JPEG";
  std::string problem = DecodeJpegInto(data, size, pic, name, maxPixels);
  if (!problem.empty()) throw ToolError(name + ": the JPEG cannot be decoded: " + problem);
  return pic;
}

Picture DecodeGif(const Bytes &file, const std::string &name, uint64_t maxPixels) {
  GifSource source{file};
  int error = 0;
  GifFileType *gif = DGifOpen(&source, ReadGif, &error);
  if (!gif) throw ToolError(name + ": the GIF cannot be read: " + GifProblem(error));
  struct Closer {
    GifFileType *gif;
    ~Closer() {
      int ignored;
      DGifCloseFile(gif, &ignored);
    }
  } closer{gif};
  CheckPictureSize(uint64_t(std::max(gif->SWidth, 0)), uint64_t(std::max(gif->SHeight, 0)), name,
                   maxPixels);
  auto failed = [&](const std::string &what) {
    return ToolError(name + ": the GIF cannot be decoded: " + what);
  };
  // Only the first frame is decoded, its size checked first: a frame may
  // claim far more pixels than the screen it lies on (65535 x 65535, 4 GB,
  // from a few MB of data), and an animation's other frames are not shown.
  // The others are read past, to count them and to find a damaged file.
  GraphicsControlBlock control;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifImageDesc d = {};
  std::vector<GifColorType> colours;
  Bytes raster;
  int frames = 0;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  do {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) throw failed(GifProblem(gif->Error));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) throw failed(GifProblem(gif->Error));
      // The graphics control before the first frame: its transparent colour.
      if (code == GRAPHICS_EXT_FUNC_CODE && frames == 0 && block &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
        throw failed(GifProblem(gif->Error));
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) throw failed(GifProblem(gif->Error));
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) throw failed(GifProblem(gif->Error));
      if (++frames > 1) {
        int codeSize = 0;
        GifByteType *block = nullptr;
        if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) throw failed(GifProblem(gif->Error));
        while (block)
          if (DGifGetCodeNext(gif, &block) == GIF_ERROR) throw failed(GifProblem(gif->Error));
        continue;
      }
      d = gif->Image;
      if (d.Width <= 0 || d.Height <= 0) throw failed("its first frame has no pixels");
      if (uint64_t(d.Width) * uint64_t(d.Height) > maxPixels)
        throw ToolError(name + ": the GIF's first frame is " + std::to_string(d.Width) + " x " +
                        std::to_string(d.Height) + " pixels; a splash holds at most " +
                        std::to_string(maxPixels) + " pixels (and should fit the screen)");
      const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      if (!map) throw ToolError(name + ": the GIF has no colour table");
      colours.assign(map->Colors, map->Colors + map->ColorCount);
      d.ColorMap = nullptr;  // the library's, freed with the next frame
      raster.resize(uint64_t(d.Width) * uint64_t(d.Height));
      // Interlaced rows come in four passes.
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = d.Interlace ? 0 : 3; pass < 4; ++pass) {
        const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
        for (int y = start; y < d.Height; y += step)
          if (DGifGetLine(gif, &raster[uint64_t(y) * uint64_t(d.Width)], d.Width) == GIF_ERROR)
            throw failed(GifProblem(gif->Error));
      }
    }
  } while (type != TERMINATE_RECORD_TYPE);
  if (frames < 1) throw failed("it holds no picture");
  Picture pic;
  pic.format = "GIF";
  pic.width = uint32_t(gif->SWidth);
  pic.height = uint32_t(gif->SHeight);
  // The first frame on the logical screen; what it leaves uncovered and its
  // transparent colour are transparent.
  pic.rgba.assign(uint64_t(pic.width) * pic.height * 4, 0);
  for (int y = 0; y < d.Height; ++y)
    for (int x = 0; x < d.Width; ++x) {
      const int sx = d.Left + x, sy = d.Top + y;
      if (sx < 0 || sy < 0 || sx >= gif->SWidth || sy >= gif->SHeight) continue;
      const int index = raster[uint64_t(y) * uint64_t(d.Width) + uint64_t(x)];
      if (index == control.TransparentColor || index >= int(colours.size())) continue;
      uint8_t *out = &pic.rgba[(uint64_t(sy) * pic.width + uint64_t(sx)) * 4];
      out[0] = colours[size_t(index)].Red;
      out[1] = colours[size_t(index)].Green;
      out[2] = colours[size_t(index)].Blue;
      out[3] = 255;
    }
  if (frames > 1)
    pic.note = "an animated GIF of " + std::to_string(frames) +
               " frames: the splash shows its first frame";
  return pic;
}

Picture DecodePicture(const Bytes &file, const std::string &name, uint64_t maxPixels) {
  if (StartsWith(file, "\x89PNG\r\n\x1a\n", 8))
    return DecodePng(file.data(), file.size(), name, maxPixels);
  if (StartsWith(file, "\xFF\xD8\xFF", 3))
    return DecodeJpeg(file.data(), file.size(), name, maxPixels);
  if (StartsWith(file, "GIF87a", 6) || StartsWith(file, "GIF89a", 6))
    return DecodeGif(file, name, maxPixels);
  if (StartsWith(file, "BM", 2)) return DecodeBmp(file, name, maxPixels);
  throw ToolError(name + ": not a picture this tool reads; give a PNG, JPEG, GIF or BMP file");
}

}  // namespace tarn
