// splash.h - a picture file to the splash bitmap the stub draws: a packed
// bottom-up, uncompressed bitmap with a 40-byte header.
#ifndef TARN_TOOLS_SPLASH_H
#define TARN_TOOLS_SPLASH_H

#include <optional>

#include "format/gradient.h"
#include "tools/picture/picture.h"

namespace tarn {

struct SplashSettings {
  Rgb background{0, 0, 0};  // what transparent pixels are composed over
  unsigned colours = 0;     // quantise to at most this many (2-256); 0: keep every colour
  // Set when the stub will paint the background gradient with the splash
  // palette selected: it then paints band i with palette entry i, so a
  // palette the build makes carries the 96 band colours first.
  std::optional<std::array<int16_t, TARN_GRADIENT_VALUES>> gradient;
  uint64_t maxPixels = kMaxPicturePixels;  // larger pictures are refused
};

struct Splash {
  Bytes dib;                       // what the splash member holds
  std::string summary;             // "PNG 320 x 120 -> 8 bits, 87 colours"
  std::vector<std::string> notes;  // warnings for the author
};

// The palette entries left for a picture's own colours when the gradient
// takes 96.
constexpr unsigned kGradientBands = TARN_GRADIENT_BANDS;

// Decodes the file (any format DecodePicture reads) and converts it.
//   A palette BMP keeps its colour table and indices (1, 4 or 8 bits; 2
//   bits become 4), its table filled to 2^bits entries with black: the
//   stub makes its palette from that many entries.
//   Any other picture is composed over the background colour, then held
//   as 8 bits with a palette when it has few enough colours (256, or 160
//   beside the gradient's bands), else as 24 bits; with `colours` set it
//   is quantised (libimagequant) to that many when it has more.
// Notes warn of a picture larger than 800 x 600 (naming the common screens
// it does not fit), of animation frames left out and of quantisation.
Splash MakeSplash(const Bytes &file, const std::string &name, const SplashSettings &settings);

// The colours of the stub's 96 gradient bands: start + change * i / 95 per
// component, truncated toward zero and clamped to 0..255.
std::vector<Rgb> GradientBandColours(const std::array<int16_t, TARN_GRADIENT_VALUES> &gradient);

}  // namespace tarn

#endif
