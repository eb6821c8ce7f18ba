/*
 * Runs one table of addresses through three functions and checks that their answers fit together:
 * the final decision, the quick check that settles simple addresses, and the parser that decides
 * the others.
 */
#include "pipeline/models/download_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::pipeline {
namespace {

// The quick check may say no to a good address, but a yes from it must hold for the parser as
// well. Loosening it therefore needs new rows here.
TEST(DownloadAddress, TakesHttpsAddressesWithAHostAndNoCredentialsOrFragment) {
    struct Case {
        std::string url;
        bool taken;
        bool plain;  // taken without asking curl
    };
    // The first rows are simple enough for the quick check. The next are taken but need the
    // parser, for a port, capitals, a numeric host, an escape or a query without a path. The
    // others are refused. The last row gives its length, 18, because a string built from the bare
    // literal would end at the zero byte.
    const Case cases[] = {
        {"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q8_0.bin", true,
         true},
        {"https://vad.test/resolve/main/ggml-vad.bin?download=true&x=1", true, true},
        {"https://writer.test", true, true},
        {"https://writer.test/", true, true},
        {"https://xn--bcher-kva.example/a_b~c-d.e", true, true},
        {"https://models.test:8443/files/ggml-main.bin", true, false},
        {"https://Models.test/w", true, false},
        {"https://192.168.1.2/w", true, false},
        {"https://123/w", true, false},
        {"https://w.test?x=1", true, false},
        {"https://w.test/%41", true, false},
        {"https://w.test/a:b@c", true, false},
        {"https://models.test:99999/w", false, false},
        {"https://u:p@w.test/w", false, false},
        {"https://u@w.test/w", false, false},
        {"https://w.test/w#x", false, false},
        {"https:///w", false, false},
        {"https://", false, false},
        {"http://writer.test/w", false, false},
        {"HTTPS://writer.test/w", false, false},
        {"https://w.test/a b", false, false},
        {"https://w.test/a\nb", false, false},
        {"https://w .test/a", false, false},
        {std::string("https://w.test/a\0b", 18), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_download_address(c.url), c.taken) << c.url;
        EXPECT_EQ(plainly_download_address(c.url), c.plain) << c.url;
        // What is plainly an address is one that curl's parser takes too; every other answer is the parser's.
        if (plainly_download_address(c.url)) {
            EXPECT_TRUE(parsed_download_address(c.url)) << c.url;
        } else {
            EXPECT_EQ(parsed_download_address(c.url), c.taken) << c.url;
        }
    }
}

}  // namespace
}  // namespace quorvale::pipeline
