/*
 * Maps each link the page can name to an address compiled into the program, so a request carries a
 * choice and not a URL.
 */
#pragma once

#include <string_view>

#include "records/records.hpp"

// The web pages the settings may open: fixed addresses of the build, never one the page sends.
namespace quorvale::app {

inline constexpr std::string_view website_address = "https://quorvale.app";
inline constexpr std::string_view studio_address = "https://studio.quorvale.app";
inline constexpr std::string_view changelog_address = "https://quorvale.app/changelog/";
inline constexpr std::string_view openai_keys_address = "https://platform.openai.com/api-keys";
inline constexpr std::string_view anthropic_keys_address = "https://console.anthropic.com/settings/keys";

constexpr std::string_view link_address(records::Link link) {
    switch (link) {
        case records::Link::website:
            return website_address;
        case records::Link::studio:
            return studio_address;
        case records::Link::changelog:
            return changelog_address;
        case records::Link::openai_keys:
            return openai_keys_address;
        case records::Link::anthropic_keys:
            return anthropic_keys_address;
    }
    // The switch has no default, which lets a compiler warn when a new link lacks a case. This
    // line answers for a value outside the enumeration.
    return website_address;
}

}  // namespace quorvale::app
