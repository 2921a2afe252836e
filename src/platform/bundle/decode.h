#pragma once
// Decoders for the media stored in bundles. Pure functions over bytes, safe
// to call from the bundle worker. They return false with a reason instead of
// throwing, so callers can add the file and asset to the message.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gs {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, bottom row first
};

struct DecodedAudio {
    int channels = 0;
    int frequency = 0;
    std::vector<float> samples;  // interleaved, frames * channels
};

// Largest accepted image side, in pixels.
inline constexpr int kMaxImageSide = 16384;
// Largest accepted decoded audio, in samples (all channels).
inline constexpr size_t kMaxAudioSamples = size_t{1} << 27;

// PNG or JPEG. Rows are flipped so that row 0 is the bottom of the image.
bool DecodeImage(std::span<const uint8_t> bytes, DecodedImage& out, std::string& error);
// Size of a PNG or JPEG without decoding the pixels.
bool ImageSize(std::span<const uint8_t> bytes, int& width, int& height, std::string& error);
// True for the PNG or JPEG signature.
bool LooksLikeImage(std::span<const uint8_t> bytes);

struct DecodedShader {
    std::string name;
    std::string fragment;
};

// Largest accepted shader file, in bytes.
inline constexpr size_t kMaxShaderBytes = size_t{1} << 20;
// Longest shader name, in bytes.
inline constexpr size_t kMaxShaderNameBytes = 128;

// A shader file: a first line `shader "NAME"` (NAME of printable characters
// without quotes or backslashes), then the GLSL ES 3.0 source of the
// fragment stage, whose first line that is not blank is `#version 300 es`.
// No NUL bytes; UTF-8 is not required of the source (GLSL is ASCII).
bool DecodeShader(std::span<const uint8_t> bytes, DecodedShader& out, std::string& error);

struct DecodedFont {
    std::string familyName;
    std::string styleName;
    int faceCount = 0;
};

// Largest accepted font file, in bytes.
inline constexpr size_t kMaxFontBytes = size_t{64} << 20;

// TrueType, OpenType or a collection of them (first face), checked by
// opening it with FreeType: it must be a scalable font with a Unicode
// character map. Uses a FreeType library of its own, so any thread may call it.
bool DecodeFont(std::span<const uint8_t> bytes, DecodedFont& out, std::string& error);

// WAV, OGG (Vorbis) or FLAC, through libsndfile's virtual I/O.
bool DecodeAudio(std::span<const uint8_t> bytes, DecodedAudio& out, std::string& error);

}  // namespace gs
