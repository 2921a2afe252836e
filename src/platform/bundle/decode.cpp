/*
 * Decodes images, audio, fonts and shader text from bytes in memory, through stb_image,
 * libsndfile, FreeType and plain string work in turn. The decoders share one shape: refuse what
 * fails a check, let the library or parser read the rest, check its answer, then return true with
 * the output filled. On refusal they return false with the reason in `error`, and the output must
 * then be ignored, since audio may already be partly written. No state is kept between calls, and
 * library handles are released before each return.
 */
#include "platform/bundle/decode.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <sndfile.h>

#include <algorithm>
#include <cstring>

// The only place the image decoder is compiled. Its functions are static to
// this file so that no other copy linked into a program can clash with it.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// Must be defined before the include below, because the decoder compares the header's width and
// height with it and gives up before it allocates pixels.
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// A macro and a constant hold the same limit; changing only one of them stops the build here.
static_assert(STBI_MAX_DIMENSIONS == gs::kMaxImageSide);

namespace gs {

// The length is tested before the bytes are read, so short or empty input is simply not an image.
bool LooksLikeImage(std::span<const uint8_t> b) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= 8 && std::memcmp(b.data(), png, 8) == 0) return true;
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

namespace {

// PNG lengths have their most significant byte first: 00 00 01 02 gives 258. The caller must make
// sure that four bytes are readable.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Two bytes are enough because callers have already passed LooksLikeImage, whose other signature
// starts with 0xFF.
bool IsPng(std::span<const uint8_t> b) { return b.size() >= 8 && b[0] == 0x89 && b[1] == 'P'; }

// The image decoder sizes its buffers from a PNG's chunk lengths before it
// reads the chunks, and copies through a null buffer when the first image
// data chunk is empty. So the chunk list is walked here first: every chunk
// must lie inside the file, and empty image data chunks (legal, but holding
// nothing) are left out of the copy handed to the decoder. `clean` is
// filled only when such a chunk was found.
bool CheckPngChunks(std::span<const uint8_t> bytes, std::vector<uint8_t>& clean, std::string& error) {
    // Chunks start after the 8-byte signature. The input must be at least that long, or the
    // subtraction in the loop condition would wrap; IsPng ensures it.
    size_t p = 8;
    bool emptyData = false;
    while (bytes.size() - p >= 8) {  // a chunk header: length and type
        const uint32_t length = Be32(&bytes[p]);
        const size_t left = bytes.size() - p;
        // A chunk takes 12 bytes besides its data: length, type and checksum, four each. With 20
        // bytes left, a length of 8 passes and 9 is refused. `left < 12` must come before `left -
        // 12`, which would otherwise wrap.
        if (length > 0x7FFFFFFFu || left < 12 || length > left - 12) {
            error = "damaged PNG: the chunk at byte " + std::to_string(p) + " claims " + std::to_string(length) +
                    " bytes, more than the file holds";
            return false;
        }
        const bool idat = std::memcmp(&bytes[p + 4], "IDAT", 4) == 0;
        if (idat && length == 0) emptyData = true;
        const bool end = std::memcmp(&bytes[p + 4], "IEND", 4) == 0;
        // The sum fits in 32 bits because the length was capped at 0x7FFFFFFF above, and p cannot
        // pass the end of the data.
        p += 12 + length;
        // Bytes after IEND are not read as chunks. A file that ends without IEND also leaves the
        // loop, and the decoder is left to judge it.
        if (end) break;
    }
    // The second walk needs no bounds checks because the first one verified every chunk up to p.
    // The copy starts with the signature, so it is never empty, and callers can take a non-empty
    // `clean` as the sign to use it.
    if (emptyData) {
        clean.assign(bytes.begin(), bytes.begin() + 8);
        for (size_t q = 8; q < p;) {
            const uint32_t length = Be32(&bytes[q]);
            if (!(length == 0 && std::memcmp(&bytes[q + 4], "IDAT", 4) == 0))
                clean.insert(clean.end(), bytes.begin() + static_cast<std::ptrdiff_t>(q),
                             bytes.begin() + static_cast<std::ptrdiff_t>(q + 12 + length));
            q += 12 + length;
        }
        clean.insert(clean.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p), bytes.end());
    }
    return true;
}

}  // namespace

bool ImageSize(std::span<const uint8_t> bytes, int& width, int& height, std::string& error) {
    // The upper limit is there because stb_image takes the length as an int.
    if (!LooksLikeImage(bytes) || bytes.size() > INT32_MAX) {
        error = "not a PNG or JPEG image";
        return false;
    }
    std::vector<uint8_t> clean;
    if (IsPng(bytes) && !CheckPngChunks(bytes, clean, error)) return false;
    // `bytes` now views `clean`, so that vector has to live as long as the decoder call.
    if (!clean.empty()) bytes = clean;
    int comp = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &comp)) {
        const char* reason = stbi_failure_reason();
        error = std::string("cannot read image: ") + (reason ? reason : "unknown reason");
        return false;
    }
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        error = "image size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range";
        return false;
    }
    return true;
}

// Repeats the checks of ImageSize, so it can be called without it.
bool DecodeImage(std::span<const uint8_t> bytes, DecodedImage& out, std::string& error) {
    if (!LooksLikeImage(bytes) || bytes.size() > INT32_MAX) {
        error = "not a PNG or JPEG image";
        return false;
    }
    std::vector<uint8_t> clean;
    if (IsPng(bytes) && !CheckPngChunks(bytes, clean, error)) return false;
    if (!clean.empty()) bytes = clean;
    int w = 0, h = 0, comp = 0;
    // The final 4 asks for RGBA whatever the file stores, which is why a row is w * 4 bytes below.
    // `comp` receives the file's own channel count and is not needed.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        error = std::string("cannot decode image: ") + (reason ? reason : "unknown reason");
        return false;
    }
    // The decoder's answer is checked before any pixel is copied.
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        stbi_image_free(pixels);
        error = "decoded image size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range";
        return false;
    }
    out.width = w;
    out.height = h;
    const size_t row = static_cast<size_t>(w) * 4;
    out.rgba.resize(row * static_cast<size_t>(h));
    // With h = 3, file row 0 goes to row 2, row 1 stays and row 2 goes to row 0.
    for (int y = 0; y < h; ++y)  // file rows run top to bottom; ours bottom to top
        std::memcpy(out.rgba.data() + static_cast<size_t>(h - 1 - y) * row, pixels + static_cast<size_t>(y) * row,
                    row);
    stbi_image_free(pixels);
    return true;
}

namespace {

// A read cursor over the caller's bytes, which it does not own. `pos` stays between 0 and `size`;
// the callbacks below rely on that.
struct MemoryStream {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t VioLength(void* user) { return static_cast<MemoryStream*>(user)->size; }

// A target outside the data returns -1 and leaves `pos` alone. With size 100 and pos 90, SEEK_CUR
// by 10 lands on 100, the end, and by 11 fails. The distance is compared before it is added.
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->size;
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > m->size - base)) return -1;
    m->pos = base + offset;
    return m->pos;
}

// Near the end it returns fewer bytes than asked for, and at the end 0.
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    if (count <= 0 || m->pos >= m->size) return 0;
    sf_count_t n = std::min(count, m->size - m->pos);
    std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<MemoryStream*>(user)->pos; }

}  // namespace

bool DecodeAudio(std::span<const uint8_t> bytes, DecodedAudio& out, std::string& error) {
    MemoryStream stream{bytes.data(), static_cast<sf_count_t>(bytes.size()), 0};
    SF_VIRTUAL_IO vio{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    SF_INFO info{};
    // libsndfile keeps the pointer to `stream` for its callbacks, so `stream` must outlive `sf`.
    SNDFILE* sf = sf_open_virtual(&vio, SFM_READ, &info, &stream);
    if (!sf) {
        // No handle exists after a failed open; a null argument asks for the error of that open.
        error = std::string("cannot read audio: ") + sf_strerror(nullptr);
        return false;
    }
    // The channel limit also bounds the chunk buffer: 64 channels of 4096 frames are 262144
    // floats.
    if (info.channels <= 0 || info.channels > 64 || info.samplerate <= 0) {
        sf_close(sf);
        error = "audio has an invalid format (" + std::to_string(info.channels) + " channels, " +
                std::to_string(info.samplerate) + " Hz)";
        return false;
    }
    out.channels = info.channels;
    out.frequency = info.samplerate;
    out.samples.clear();
    // The frame count in the header is not trusted: read in chunks until the
    // decoder stops, within a fixed ceiling.
    const size_t chunkFrames = 4096;
    std::vector<float> chunk(chunkFrames * static_cast<size_t>(info.channels));
    for (;;) {
        sf_count_t got = sf_readf_float(sf, chunk.data(), static_cast<sf_count_t>(chunkFrames));
        if (got <= 0) break;
        // The read counts frames, the vector counts samples: a full stereo chunk is 4096 frames
        // and 8192 floats.
        size_t n = static_cast<size_t>(got) * static_cast<size_t>(info.channels);
        // Tested before the chunk is appended, so the output never grows past the ceiling.
        if (out.samples.size() + n > kMaxAudioSamples) {
            sf_close(sf);
            error = "audio is too long";
            return false;
        }
        out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // The end of the data and a decoding error both stop the loop, and only this call tells them
    // apart. The text is copied before sf_close ends the handle.
    int err = sf_error(sf);
    std::string reason = err ? sf_strerror(sf) : "";
    sf_close(sf);
    if (err) {
        error = "cannot decode audio: " + reason;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- fonts

namespace {

// FreeType's own texts for its error codes (FT_Error_String needs a build
// with them compiled in).
const char* FreeTypeErrorText(FT_Error err) {
#undef FTERRORS_H_
// FreeType's error header expands these macros once for each code, so including it inside the
// function builds a switch. Undefining its include guard lets it expand here even if it was read
// before.
#define FT_ERROR_START_LIST switch (err) {
#define FT_ERRORDEF(e, v, s) \
    case v:                  \
        return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    return "unknown FreeType error";
}

bool LooksLikeFont(std::span<const uint8_t> b) {
    if (b.size() < 12) return false;
    static const uint8_t trueType[4] = {0x00, 0x01, 0x00, 0x00};
    return std::memcmp(b.data(), trueType, 4) == 0 || std::memcmp(b.data(), "OTTO", 4) == 0 ||
           std::memcmp(b.data(), "true", 4) == 0 || std::memcmp(b.data(), "ttcf", 4) == 0;
}

}  // namespace

// Success is judged by `error` still being empty at the end, so callers must pass it in empty.
bool DecodeFont(std::span<const uint8_t> bytes, DecodedFont& out, std::string& error) {
    if (!LooksLikeFont(bytes)) {
        error = "not a TrueType or OpenType font";
        return false;
    }
    if (bytes.size() > kMaxFontBytes) {
        // The shift turns bytes into MiB: 2^26 >> 20 is 64.
        error = "font file is larger than " + std::to_string(kMaxFontBytes >> 20) + " MiB";
        return false;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    FT_Face face = nullptr;
    // FreeType reads from the caller's memory without copying it, so `bytes` must stay valid until
    // FT_Done_Face. Index 0 picks the first face of a collection.
    FT_Error err = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    if (err != 0) {
        error = std::string("cannot read font: ") + FreeTypeErrorText(err);
    } else if (!FT_IS_SCALABLE(face)) {
        error = "font has no scalable outlines";
    } else if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        error = "font has no Unicode character map";
    } else {
        // The names may be null and belong to the face, so they are copied before it is released.
        out.familyName = face->family_name ? face->family_name : "";
        out.styleName = face->style_name ? face->style_name : "";
        out.faceCount = static_cast<int>(face->num_faces);
    }
    // Every branch above falls through to here, and the face goes before the library that made it.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return error.empty();
}

}  // namespace gs

namespace gs {

bool DecodeShader(std::span<const uint8_t> bytes, DecodedShader& out, std::string& error) {
    if (bytes.size() > kMaxShaderBytes) {
        error = "shader file larger than " + std::to_string(kMaxShaderBytes) + " bytes";
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.find('\0') != std::string_view::npos) {
        error = "shader file holds a NUL byte";
        return false;
    }
    const size_t eol = text.find('\n');
    // Without a line break `eol` is npos, and the whole text counts as the first line.
    std::string_view first = text.substr(0, eol);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    constexpr std::string_view kHead = "shader \"";
    // The minimum length asks for one name character and a closing quote. Without it, the opening
    // quote of a bare `shader "` would pass as the closing one.
    if (first.substr(0, kHead.size()) != kHead || first.size() < kHead.size() + 2 || first.back() != '"') {
        error = "the first line must be: shader \"NAME\"";
        return false;
    }
    // `shader "Blur"` has 13 characters: the name starts at 8 and is 13 - 8 - 1 = 4 long.
    const std::string_view name = first.substr(kHead.size(), first.size() - kHead.size() - 1);
    if (name.empty() || name.size() > kMaxShaderNameBytes) {
        error = "the shader name must be 1 to " + std::to_string(kMaxShaderNameBytes) + " bytes";
        return false;
    }
    for (char c : name) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative and look like a control
        // character.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '"' || c == '\\') {
            error = "the shader name holds a control character, a quote or a backslash";
            return false;
        }
    }
    const std::string_view source = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // The first line that is not blank declares the language version.
    size_t pos = 0;
    std::string_view line;
    // Leaves `line` as the first non-blank line, trimmed at both ends, or empty if there is none,
    // which the comparison below then refuses.
    while (pos < source.size()) {
        size_t end = source.find('\n', pos);
        line = source.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty()) break;
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    // An exact match, so a comment line ahead of the directive is refused too.
    if (line != "#version 300 es") {
        error = "the source must start with #version 300 es (GLSL ES 3.0)";
        return false;
    }
    out.name = std::string(name);
    // Keeps everything after the name line, including leading blank lines and the version
    // directive.
    out.fragment = std::string(source);
    return true;
}

}  // namespace gs
