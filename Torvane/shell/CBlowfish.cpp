/*
 * Encrypts or decrypts a buffer in place with Blowfish. The constructor schedules the key and
 * stores the start vector; each call then passes Usable() before data is touched, and the mode
 * picks the nettle routine. The object holds no running state, so two calls on the same data give
 * the same result.
 */
#include "CBlowfish.h"

#include <nettle/cbc.h>
#include <nettle/cfb.h>

#include <algorithm>
#include <cstring>

namespace {
// Adapts the typed nettle function to the untyped context pointer that the CBC and CFB helpers
// call through.
void EncryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    blowfish_encrypt(static_cast<const blowfish_ctx*>(ctx), length, dst, src);
}

void DecryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    blowfish_decrypt(static_cast<const blowfish_ctx*>(ctx), length, dst, src);
}
}  // namespace

CBlowfish::CBlowfish(const uint8_t* key, size_t keyLength, const uint8_t* iv)
{
    keyLength = std::min<size_t>(keyLength, BLOWFISH_MAX_KEY_SIZE);
    // nettle reports weak keys but still schedules them; a key of fewer
    // than BLOWFISH_MIN_KEY_SIZE bytes cannot be used.
    if (key != nullptr && keyLength >= BLOWFISH_MIN_KEY_SIZE) {
        blowfish_set_key(&m_ctx, keyLength, key);
        m_keyed = true;
    }
    if (iv != nullptr)
        std::memcpy(m_iv, iv, sizeof m_iv);
}

bool CBlowfish::Usable(size_t length, int mode) const
{
    // A length of 12 leaves 4 over 8 and is refused; 16 passes.
    return m_keyed && length != 0 && length % BLOWFISH_BLOCK_SIZE == 0 && mode >= ECB && mode <= CFB;
}

bool CBlowfish::Encrypt(uint8_t* data, size_t length, int mode)
{
    if (!Usable(length, mode))
        return false;
    uint8_t iv[BLOWFISH_BLOCK_SIZE];
    // The CBC and CFB routines overwrite the vector they are given, so they work on a copy and
    // m_iv stays the start value.
    std::memcpy(iv, m_iv, sizeof iv);
    switch (mode) {
    case ECB:
        blowfish_encrypt(&m_ctx, length, data, data);
        break;
    case CBC:
        cbc_encrypt(&m_ctx, EncryptBlocks, BLOWFISH_BLOCK_SIZE, iv, length, data, data);
        break;
    case CFB:
        cfb_encrypt(&m_ctx, EncryptBlocks, BLOWFISH_BLOCK_SIZE, iv, length, data, data);
        break;
    }
    return true;
}

bool CBlowfish::Decrypt(uint8_t* data, size_t length, int mode)
{
    if (!Usable(length, mode))
        return false;
    uint8_t iv[BLOWFISH_BLOCK_SIZE];
    std::memcpy(iv, m_iv, sizeof iv);
    switch (mode) {
    case ECB:
        blowfish_decrypt(&m_ctx, length, data, data);
        break;
    case CBC:
        cbc_decrypt(&m_ctx, DecryptBlocks, BLOWFISH_BLOCK_SIZE, iv, length, data, data);
        break;
    case CFB:
        // CFB runs the cipher forwards in both directions, hence EncryptBlocks here.
        cfb_decrypt(&m_ctx, EncryptBlocks, BLOWFISH_BLOCK_SIZE, iv, length, data, data);
        break;
    }
    return true;
}
