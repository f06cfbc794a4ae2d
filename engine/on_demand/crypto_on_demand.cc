// The OpenSSL calls of orvanel-engine, bound on first use: the program defines each
// libcrypto function it calls as a forwarder to the system's libcrypto.so.3, loaded the
// first time any of them runs. Commands that hash or encrypt nothing (ping, route, most
// computer verbs) never map or relocate the library; the ones that do still use the
// system's shared copy, so its security updates apply as before (library_on_demand.h).
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "engine/on_demand/library_on_demand.h"

#define ORVANEL_ON_DEMAND(...) ORVANEL_LIBRARY_ON_DEMAND("libcrypto.so.3", __VA_ARGS__)

ORVANEL_ON_DEMAND(int, RAND_bytes, (unsigned char* buffer, int count), (buffer, count))
ORVANEL_ON_DEMAND(const EVP_MD*, EVP_sha256, (void), ())
ORVANEL_ON_DEMAND(const EVP_CIPHER*, EVP_aes_256_gcm, (void), ())
ORVANEL_ON_DEMAND(EVP_MD*, EVP_MD_fetch,
                  (OSSL_LIB_CTX * context, const char* algorithm, const char* properties),
                  (context, algorithm, properties))
ORVANEL_ON_DEMAND(void, EVP_MD_free, (EVP_MD * digest), (digest))
ORVANEL_ON_DEMAND(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
ORVANEL_ON_DEMAND(void, EVP_MD_CTX_free, (EVP_MD_CTX * context), (context))
ORVANEL_ON_DEMAND(int, EVP_MD_CTX_copy_ex, (EVP_MD_CTX * out, const EVP_MD_CTX* in), (out, in))
ORVANEL_ON_DEMAND(int, EVP_DigestInit_ex, (EVP_MD_CTX * context, const EVP_MD* type, ENGINE* impl),
                  (context, type, impl))
ORVANEL_ON_DEMAND(int, EVP_DigestUpdate, (EVP_MD_CTX * context, const void* data, size_t count),
                  (context, data, count))
ORVANEL_ON_DEMAND(int, EVP_DigestFinal_ex,
                  (EVP_MD_CTX * context, unsigned char* digest, unsigned int* size),
                  (context, digest, size))
ORVANEL_ON_DEMAND(int, EVP_Digest,
                  (const void* data, size_t count, unsigned char* digest, unsigned int* size,
                   const EVP_MD* type, ENGINE* impl),
                  (data, count, digest, size, type, impl))
ORVANEL_ON_DEMAND(int, EVP_EncodeBlock, (unsigned char* to, const unsigned char* from, int count),
                  (to, from, count))
ORVANEL_ON_DEMAND(int, EVP_DecodeBlock, (unsigned char* to, const unsigned char* from, int count),
                  (to, from, count))
ORVANEL_ON_DEMAND(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())
ORVANEL_ON_DEMAND(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * context), (context))
ORVANEL_ON_DEMAND(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * context, int type, int arg, void* ptr),
                  (context, type, arg, ptr))
ORVANEL_ON_DEMAND(int, EVP_EncryptInit_ex,
                  (EVP_CIPHER_CTX * context, const EVP_CIPHER* cipher, ENGINE* impl,
                   const unsigned char* key, const unsigned char* iv),
                  (context, cipher, impl, key, iv))
ORVANEL_ON_DEMAND(int, EVP_EncryptUpdate,
                  (EVP_CIPHER_CTX * context, unsigned char* out, int* outLength,
                   const unsigned char* in, int inLength),
                  (context, out, outLength, in, inLength))
ORVANEL_ON_DEMAND(int, EVP_EncryptFinal_ex,
                  (EVP_CIPHER_CTX * context, unsigned char* out, int* outLength),
                  (context, out, outLength))
ORVANEL_ON_DEMAND(int, EVP_DecryptInit_ex,
                  (EVP_CIPHER_CTX * context, const EVP_CIPHER* cipher, ENGINE* impl,
                   const unsigned char* key, const unsigned char* iv),
                  (context, cipher, impl, key, iv))
ORVANEL_ON_DEMAND(int, EVP_DecryptUpdate,
                  (EVP_CIPHER_CTX * context, unsigned char* out, int* outLength,
                   const unsigned char* in, int inLength),
                  (context, out, outLength, in, inLength))
ORVANEL_ON_DEMAND(int, EVP_DecryptFinal_ex,
                  (EVP_CIPHER_CTX * context, unsigned char* out, int* outLength),
                  (context, out, outLength))
