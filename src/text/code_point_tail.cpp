/*
 * Finds the tail by walking back from the end and counting the bytes that are not continuation
 * bytes (binary 10xxxxxx).
 */
#include "text/code_point_tail.hpp"

namespace quorvale::text {

std::string_view last_code_points(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    std::size_t taken = 0;
    while (start > 0 && taken < count) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            ++taken;
        }
    }
    return text.substr(start);
}

}  // namespace quorvale::text
