// Base64 (RFC 4648, standard alphabet, padded): how terminals carry
// clipboard contents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string Base64Encode(std::string_view data);
// Decodes text that is base64 and nothing else (no white space, padding
// only at the end) into *out; false, with *out empty, when it is not or
// when it would decode to more than max bytes.
bool Base64Decode(std::string_view text, std::string* out, size_t max);
