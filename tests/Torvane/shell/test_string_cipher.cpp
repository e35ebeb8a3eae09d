// The string cipher and the Blowfish engine under it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CBlowfish.h"
#include "StringCipher.h"

namespace {

// Tests the Blowfish engine against fixed vectors, then the string cipher built on it by round
// trips and refusals. Bytes turns the hex of a vector into raw bytes; the engine works on those in
// place, and hexEncode turns the result back for comparison. The string cases go through
// encryptToHex and decryptFromHex alone, checking the length of the hex, the text that comes back,
// and that a refused input leaves the output string untouched.
std::string Bytes(const std::string& hex)
{
    std::string out;
    EXPECT_TRUE(hexDecode(hex, out)) << hex;
    return out;
}

TEST(Blowfish, PublishedEcbVectors)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const Case& c : cases) {
        const std::string key = Bytes(c.key);
        std::string data = Bytes(c.plain);
        // Each vector is a single 8-byte block. The same object and buffer serve both directions,
        // so the decrypt has to undo exactly what the encrypt left there.
        CBlowfish bf(reinterpret_cast<const uint8_t*>(key.data()), key.size());
        ASSERT_TRUE(bf.Encrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), CBlowfish::ECB));
        EXPECT_EQ(hexEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size()), c.cipher);
        ASSERT_TRUE(bf.Decrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), CBlowfish::ECB));
        EXPECT_EQ(hexEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size()), c.plain);
    }
}

TEST(Blowfish, PublishedCbcAndCfbVectors)
{
    const std::string key = Bytes("0123456789ABCDEFF0E1D2C3B4A59687");
    const std::string iv = Bytes("FEDCBA9876543210");
    // "7654321 Now is the time for " and its trailing zero, 32 bytes.
    std::string text("7654321 Now is the time for ");
    // The text has 28 characters; four zeros bring it to 32, four whole blocks, as the engine
    // takes no partial ones.
    text.append(4, '\0');
    CBlowfish bf(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                 reinterpret_cast<const uint8_t*>(iv.data()));
    std::string cbc = text;
    ASSERT_TRUE(bf.Encrypt(reinterpret_cast<uint8_t*>(cbc.data()), cbc.size(), CBlowfish::CBC));
    EXPECT_EQ(hexEncode(reinterpret_cast<const uint8_t*>(cbc.data()), cbc.size()),
              "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    // Decrypting with the same object works only because each call starts its chain from the given
    // iv, not from where the encrypt stopped.
    ASSERT_TRUE(bf.Decrypt(reinterpret_cast<uint8_t*>(cbc.data()), cbc.size(), CBlowfish::CBC));
    EXPECT_EQ(cbc, text);

    // Three whole blocks, 24 bytes, checked by round trip.
    std::string cfb = text.substr(0, 24);
    ASSERT_TRUE(bf.Encrypt(reinterpret_cast<uint8_t*>(cfb.data()), cfb.size(), CBlowfish::CFB));
    ASSERT_TRUE(bf.Decrypt(reinterpret_cast<uint8_t*>(cfb.data()), cfb.size(), CBlowfish::CFB));
    EXPECT_EQ(cfb, text.substr(0, 24));
}

TEST(Blowfish, RefusesPartialBlocksAndUnknownModes)
{
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t data[16] = {9};
    CBlowfish bf(key, sizeof key);
    // Zero bytes, a length that is not a multiple of 8 and an unknown mode are each refused before
    // the buffer is touched.
    EXPECT_FALSE(bf.Encrypt(data, 0, CBlowfish::ECB));
    EXPECT_FALSE(bf.Encrypt(data, 12, CBlowfish::ECB));
    EXPECT_FALSE(bf.Encrypt(data, 16, 3));
    EXPECT_EQ(data[0], 9) << "nothing processed";
}

TEST(StringCipher, LengthsAndRoundTrip)
{
    struct Case {
        std::string text;
        // Padding adds at least one byte, so n bytes fill n / 8 + 1 blocks of 16 hex digits each:
        // 27 characters take 4 blocks, 64 digits, and 95 take 12, 192 digits.
        size_t hexLength;
    } cases[] = {
        {"", 16},
        {"abc", 16},
        {"12345678", 32},  // a whole block gets a further one of padding
        {"a secret kept in config.ini", 64},
        {std::string(95, 'x'), 192},
    };
    for (const Case& c : cases) {
        std::string hex;
        ASSERT_TRUE(encryptToHex(c.text, hex)) << c.text;
        EXPECT_EQ(hex.size(), c.hexLength) << c.text;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        std::string back;
        ASSERT_TRUE(decryptFromHex(hex, back));
        EXPECT_EQ(back, c.text);
    }
}

TEST(StringCipher, RefusesBadOrOversizedInput)
{
    std::string hex, text = "kept";
    ASSERT_TRUE(encryptToHex("abc", hex));
    std::string lower = hex;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Lower-case hex is refused, but a cipher text made of digits alone would not change in lower
    // case and would still decipher; the fixed string with an "a" covers that chance.
    const std::string bad[] = {
        lower.find_first_of("abcdef") != std::string::npos ? lower : "0a00000000000000",
        hex.substr(1),            // odd length
        hex.substr(0, 14),        // not whole blocks
        "",                       // nothing to decipher
        std::string(208, '0'),    // longer than the decipher buffer
        "00000000000000G0",       // not a hex digit
    };
    for (const std::string& b : bad) {
        EXPECT_FALSE(decryptFromHex(b, text)) << b;
        // The earlier value must survive each failure, so nothing partly deciphered reaches the
        // caller.
        EXPECT_EQ(text, "kept");
    }
    // 96 characters would pad to 104 bytes, or 208 digits, the very length refused above; 95 is
    // therefore the longest text accepted.
    EXPECT_FALSE(encryptToHex(std::string(96, 'x'), hex)) << "too long to decipher again";
}

}  // namespace
