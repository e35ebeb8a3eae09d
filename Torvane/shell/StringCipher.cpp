/*
 * Pads a text with zeros to whole 8-byte blocks, enciphers it and writes it as hex; the way back
 * reverses each step and takes the text up to the first zero. Both directions work in a fixed
 * local buffer, so lengths are checked before anything is copied. The output argument is changed
 * only on success.
 */
#include "StringCipher.h"

#include <cstring>

#include "CBlowfish.h"

namespace {
// 68 26 47 57 81 55 46 42
const uint8_t kKey[8] = {0x68, 0x26, 0x47, 0x57, 0x81, 0x55, 0x46, 0x42};

// Gives -1 for anything else, lower-case letters included.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string hexEncode(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

bool hexDecode(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "4A" gives 4 << 4 | 10, which is 74.
        out += static_cast<char>(high << 4 | low);
    }
    bytes = std::move(out);
    return true;
}

bool encryptToHex(const std::string& text, std::string& hex)
{
    const size_t length = std::strlen(text.c_str());  // up to the first zero
    // A whole block is added even when the length is a multiple of 8: 5 bytes become 8, 8 become
    // 16, and 96 become 104, which is refused.
    const size_t n = length / 8 * 8 + 8;
    if (n > kMaxCipherBytes)
        return false;
    uint8_t block[kMaxCipherBytes] = {};
    std::memcpy(block, text.data(), length);
    CBlowfish cipher(kKey, sizeof kKey);
    if (!cipher.Encrypt(block, n, CBlowfish::ECB))
        return false;
    hex = hexEncode(block, n);
    return true;
}

bool decryptFromHex(const std::string& hex, std::string& text)
{
    std::string bytes;
    if (!hexDecode(hex, bytes) || bytes.size() % 8 != 0 || bytes.size() > kMaxCipherBytes)
        return false;
    // The extra byte stays zero and ends the string even if all 96 deciphered bytes are non-zero.
    uint8_t block[kMaxCipherBytes + 1] = {};
    std::memcpy(block, bytes.data(), bytes.size());
    CBlowfish cipher(kKey, sizeof kKey);
    if (!cipher.Decrypt(block, bytes.size(), CBlowfish::ECB))
        return false;
    text.assign(reinterpret_cast<const char*>(block));  // stops at the padding
    return true;
}
