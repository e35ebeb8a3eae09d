// Blowfish block cipher with electronic codebook, cipher block chaining
// and cipher feedback modes (nettle underneath).
#pragma once

#include <nettle/blowfish.h>

#include <cstddef>
#include <cstdint>

class CBlowfish {
public:
    enum Mode { ECB = 0, CBC = 1, CFB = 2 };

    // Keys longer than 56 bytes are cut to 56; iv is 8 bytes (null: zero).
    CBlowfish(const uint8_t* key, size_t keyLength, const uint8_t* iv = nullptr);

    // In place; false (nothing processed) for a length of 0 or not a
    // multiple of 8, an unknown mode or an unusable key.
    bool Encrypt(uint8_t* data, size_t length, int mode);
    bool Decrypt(uint8_t* data, size_t length, int mode);

private:
    bool Usable(size_t length, int mode) const;

    blowfish_ctx m_ctx{};
    uint8_t m_iv[BLOWFISH_BLOCK_SIZE]{};
    bool m_keyed = false;
};
