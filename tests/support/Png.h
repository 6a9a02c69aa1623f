/*
 * Decodes a screenshot into plain RGB bytes so that tests can look at single pixels. ReadPngPixels
 * walks the file's chunks, joins and inflates the image data, then undoes the row filters from top
 * to bottom, as a row may be predicted from the one above it. It fills a PngPixels, whose At is
 * meaningful only after a successful read.
 */
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A PNG screenshot read back: 8-bit RGB or RGBA, not interlaced, as the engine writes them.
struct PngPixels {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;  // three bytes a pixel, row by row
  const unsigned char* At(int x, int y) const {
    // No bounds check: x must be below w and y below h. With w 4, pixel (1, 2) starts at byte (2 *
    // 4 + 1) * 3 = 27.
    return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
  }
};

inline bool ReadPngPixels(const std::string& path, PngPixels& out, std::string& error) {
  auto be32 = [](const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and ends here too.
  if (file.size() < 8 || file[1] != 'P' || file[2] != 'N' || file[3] != 'G') return error = "not a PNG", false;
  int depth = 0, type = 0, interlace = 0;
  std::vector<unsigned char> z;
  // A chunk is length, kind, data and checksum, 12 bytes besides the data: a 13-byte IHDR at 8
  // puts the next chunk at 33.
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t len = be32(&file[at]);
    std::string kind(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
    const unsigned char* d = &file[at + 8];
    if (at + 12 + len > file.size()) return error = "cut short", false;
    if (kind == "IHDR") {
      out.w = static_cast<int>(be32(d));
      out.h = static_cast<int>(be32(d + 4));
      depth = d[8];
      type = d[9];
      interlace = d[12];
    } else if (kind == "IDAT") {
      // The compressed stream may be split over several IDAT chunks, so it is inflated only once
      // joined.
      z.insert(z.end(), d, d + len);
    }
    at += 12 + len;
  }
  if (depth != 8 || (type != 2 && type != 6) || interlace != 0) return error = "unexpected PNG kind", false;
  const int bpp = type == 6 ? 4 : 3;
  const size_t stride = static_cast<size_t>(out.w) * bpp;
  // A filter byte precedes the pixels of a row, hence stride + 1.
  std::vector<unsigned char> raw((stride + 1) * static_cast<size_t>(out.h));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, z.data(), z.size()) != Z_OK || size != raw.size()) return error = "bad data", false;
  // The row above the first counts as zeros.
  std::vector<unsigned char> prev(stride, 0), row(stride);
  out.rgb.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h) * 3);
  for (int y = 0; y < out.h; ++y) {
    const unsigned char* line = &raw[static_cast<size_t>(y) * (stride + 1)];
    const int filter = line[0];
    for (size_t i = 0; i < stride; ++i) {
      // The same channel's byte to the left, above, and above left; zero beyond the left edge.
      int a = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0, b = prev[i],
          c = i >= static_cast<size_t>(bpp) ? prev[i - bpp] : 0;
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Filter 4 takes the neighbour closest to a + b - c, ties going to a, then b: for a 10, b
      // 20, c 10 the estimate is 20, so b is used.
      int pred = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                 : filter == 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c) : 0;
      // The sum wraps at 256: 200 + 100 gives 44.
      row[i] = static_cast<unsigned char>(line[1 + i] + pred);
    }
    for (int x = 0; x < out.w; ++x)
      for (int k = 0; k < 3; ++k)
        out.rgb[(static_cast<size_t>(y) * static_cast<size_t>(out.w) + static_cast<size_t>(x)) * 3 + k] =
            row[static_cast<size_t>(x) * bpp + k];
    prev = row;
  }
  return true;
}
