// Photos that cost far more to decode than their size or pixel count suggests, made byte
// by byte where libvips would not write them: the tests make small ones to see them
// refused, the benchmark large ones within the ceiling to time them.
#pragma once

#include <cstdint>
#include <string>

// A progressive JPEG whose every coefficient is zero, in as many valid scans as asked:
// the DC scan, then each of the 63 AC coefficients of each component on its own, first
// at the coarsest bit and then refined one bit at a time. At most 883 scans for one
// component (grey) and 2647 for three.
std::string jpeg_with_scans(uint32_t width, uint32_t height, int components, int scans);

// A JPEG from libvips with metadata segments inserted after its start: count APP1
// segments of the given length (at most 65533), each holding an Exif block of zeros.
std::string jpeg_with_metadata(int count, uint32_t length);

// A PNG chunk: its length, type, data and CRC.
std::string png_chunk(const std::string& type, const std::string& data);

// A PNG of 4 x 4 pixels with one chunk of the given type and length before its image
// data, holding zeros after a TIFF byte-order mark (what an eXIf chunk begins with).
std::string png_with_chunk(const std::string& type, uint32_t length);

// An animated WebP of frames frames, each width x height and losslessly coded.
std::string webp_with_frames(uint32_t width, uint32_t height, uint32_t frames);

// An animated GIF of frames frames, each width x height.
std::string gif_with_frames(uint32_t width, uint32_t height, uint32_t frames);

// A deflated TIFF from libvips: width x height pixels of samples samples, each of
// sample_bytes bytes (1 or 2 unsigned, 4 float), all zero.
std::string tiff_with_samples(uint32_t width, uint32_t height, int samples, int sample_bytes);

// A TIFF of 4 x 4 pixels from libvips carrying length bytes of XMP.
std::string tiff_with_xmp(uint32_t length);

// The TIFF's first picture made to claim width x height in its header, its strips as
// they were: refused from the header, it is never decoded.
std::string tiff_claiming(std::string tiff, uint32_t width, uint32_t height);

// A Netpbm header of the given magic and fields as written, then enough samples for
// pixel_bytes bytes.
std::string netpbm(const std::string& header, size_t pixel_bytes);
