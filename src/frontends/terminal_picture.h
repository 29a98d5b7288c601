#pragma once
// The screen picture encoded for a terminal that shows pictures: sixel,
// the kitty graphics protocol, or iTerm2's inline images. Which protocol a
// terminal speaks is decided elsewhere (terminal_detect.h); this part only
// turns a two-tone picture, scaled by a whole factor, into the bytes that
// show it with its top-left corner at the cursor.
//
// The encoders are our own: the picture is black and white and scaled by
// whole factors, so the exact encoding is a few loops, and no library has to
// be loaded to show it.

#include <cstdint>
#include <string>
#include <string_view>

#include "picture/png_image.h"

namespace litvis {

enum class PictureProtocol { kBraille, kSixel, kKitty, kIterm2 };

// Each dot of `image` as `scale` x `scale` dots.
GrayImage ScaleImage(const GrayImage& image, int scale);

// A DCS sixel string: two colour registers (black, white), every dot drawn,
// runs of equal columns compressed. A dot counts as white from grey 128 up.
std::string EncodeSixel(const GrayImage& image, int scale);

// Kitty graphics: the scaled picture as a one-bit PNG, transmitted and placed at the
// cursor under `imageId` in chunks of 4096 base64 bytes, the cursor left
// where it was, no reply asked for.
std::string EncodeKitty(const GrayImage& image, int scale, int imageId);
// Removes the picture of `imageId` and frees its data.
std::string KittyDelete(int imageId);
// Removes every picture this program placed; also safe from a signal
// handler (a constant).
inline constexpr std::string_view kKittyDeleteAll = "\x1b_Ga=d,d=A,q=2\x1b\\";

// iTerm2: the scaled picture as a PNG in OSC 1337, one terminal pixel per
// picture pixel, the cursor not moved.
std::string EncodeIterm2(const GrayImage& image, int scale);

// Whichever of the three `protocol` names; empty for braille.
std::string EncodePicture(PictureProtocol protocol, const GrayImage& image, int scale);

std::string Base64(const std::uint8_t* data, std::size_t size);

}  // namespace litvis
