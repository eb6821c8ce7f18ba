#pragma once

#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "library/snip/png_writer.hpp"

namespace quorvale::library {

// zlib's strategy for ours.
int zlib_strategy(PngEncoding::Strategy strategy);

// The rows of an image, filtered with one fixed filter (not adaptive), as complete IDAT chunks that hold
// one zlib stream between them, one chunk per band of rows. Each band is deflated on its own and ends on a
// byte boundary, so that the bands joined make one stream: the first starts with the zlib header and the
// last ends with the checksum. Run-length and Huffman-only matching never look back past a band's start;
// the other strategies lose at most a band's first matches. Where the bands fall follows from the image
// alone, so the bytes do not depend on the machine. The run-length strategy is coded by our own coder
// (rle_deflate.hpp), the others by zlib.
// Threads: the bands are shared out among up to four threads, started and joined within the call; the
// caller's thread is one of them. Each band is written by one thread only.
// Fails with "Could not save the screenshot: {zlib's reason}".
base::Result<std::vector<std::vector<std::uint8_t>>> deflate_png_bands(const platform::CapturedImage& image,
                                                                       const PngEncoding& encoding,
                                                                       bool without_alpha);

}  // namespace quorvale::library
