// Enciphers a short text into upper-case hex and back, with Blowfish in
// electronic codebook mode under the program's fixed key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest cipher text handled, in bytes (texts up to 95 bytes).
constexpr size_t kMaxCipherBytes = 96;

// The text is padded with zeros to whole blocks, with at least one zero.
// False for a text too long to decipher again.
bool encryptToHex(const std::string& text, std::string& hex);
// False for bad hex, a length that is not whole blocks, or too long.
bool decryptFromHex(const std::string& hex, std::string& text);

// Two upper-case digits per byte, high nibble first.
std::string hexEncode(const uint8_t* bytes, size_t count);
// False for an odd length or a character outside 0-9 and A-F.
bool hexDecode(const std::string& hex, std::string& bytes);
