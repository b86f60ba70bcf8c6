// The OpenSSL functions the decryption code calls, resolved from the
// system's libcrypto the first time one is called.
//
// Only encrypted workbooks need libcrypto. Linked in the ordinary way, the
// library is mapped and relocated at every start and costs several
// milliseconds, as much as reading a small .xls; loaded here, a run that
// meets no encrypted file never touches it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/sha.h>

#include "platform/on_demand.h"

namespace {

// Every forwarder below shares this object and so one library handle. Being constinit, it is set
// up at compile time and can be used even by code that runs during static initialization. Its
// strings make up the error text: without the library, a call raises "Cannot decrypt the file: the
// system's cryptography library (libcrypto.so.3) is missing".
constinit const TOnDemandLibrary kLibcrypto("libcrypto.so.3", "Cannot decrypt the file", "cryptography");

}  // namespace

// Defines a function under OpenSSL's own name, so callers include the usual headers and reach the
// forwarder without knowing it. The args list must repeat the parameter names in the order of
// params, parentheses included, since it is pasted straight after the function pointer:
// OPENSSL_cleanse ends as "return fn (p, n);". The pointer is a local static, so one thread looks
// it up while others wait; if the lookup throws, the static stays unset and the next call tries
// again.
#define PC_FORWARD(ret, name, params, args) PC_ON_DEMAND(kLibcrypto, ret, name, params, args)

// Arguments and results pass through unchanged, so a failure inside OpenSSL is still reported by
// its return value; only a missing library or symbol raises EXLSError, and a missing symbol only
// when that function is called. The digest macro below makes three forwarders from a prefix:
// SHA512_CTX with SHA384 gives SHA384_Init, SHA384_Update and SHA384_Final, as SHA-384 shares the
// SHA-512 context.
PC_FORWARD(OSSL_LIB_CTX*, OSSL_LIB_CTX_new, (void), ())
PC_FORWARD(OSSL_PROVIDER*, OSSL_PROVIDER_load, (OSSL_LIB_CTX* c, const char* n), (c, n))
PC_FORWARD(void, OPENSSL_cleanse, (void* p, size_t n), (p, n))
PC_FORWARD(int, EVP_DecodeBlock, (unsigned char* t, const unsigned char* f, int n), (t, f, n))

#define PC_FORWARD_DIGEST(ctx, prefix)                                                                 \
  PC_FORWARD(int, prefix##_Init, (ctx * c), (c))                                                       \
  PC_FORWARD(int, prefix##_Update, (ctx * c, const void* d, size_t n), (c, d, n))                     \
  PC_FORWARD(int, prefix##_Final, (unsigned char* m, ctx* c), (m, c))
PC_FORWARD_DIGEST(MD5_CTX, MD5)
PC_FORWARD_DIGEST(SHA_CTX, SHA1)
PC_FORWARD_DIGEST(SHA256_CTX, SHA256)
PC_FORWARD_DIGEST(SHA512_CTX, SHA384)
PC_FORWARD_DIGEST(SHA512_CTX, SHA512)
PC_FORWARD(void, SHA1_Transform, (SHA_CTX * c, const unsigned char* d), (c, d))
PC_FORWARD(void, SHA512_Transform, (SHA512_CTX * c, const unsigned char* d), (c, d))

PC_FORWARD(EVP_MAC*, EVP_MAC_fetch, (OSSL_LIB_CTX* c, const char* a, const char* p), (c, a, p))
PC_FORWARD(void, EVP_MAC_free, (EVP_MAC* m), (m))
PC_FORWARD(EVP_MAC_CTX*, EVP_MAC_CTX_new, (EVP_MAC* m), (m))
PC_FORWARD(void, EVP_MAC_CTX_free, (EVP_MAC_CTX* c), (c))
PC_FORWARD(int, EVP_MAC_init, (EVP_MAC_CTX* c, const unsigned char* k, size_t n, const OSSL_PARAM p[]),
           (c, k, n, p))
PC_FORWARD(int, EVP_MAC_update, (EVP_MAC_CTX* c, const unsigned char* d, size_t n), (c, d, n))
PC_FORWARD(int, EVP_MAC_final, (EVP_MAC_CTX* c, unsigned char* o, size_t* l, size_t s), (c, o, l, s))

PC_FORWARD(EVP_CIPHER*, EVP_CIPHER_fetch, (OSSL_LIB_CTX* c, const char* a, const char* p), (c, a, p))
PC_FORWARD(void, EVP_CIPHER_free, (EVP_CIPHER* c), (c))
PC_FORWARD(int, EVP_CIPHER_get_block_size, (const EVP_CIPHER* c), (c))
PC_FORWARD(int, EVP_CIPHER_get_iv_length, (const EVP_CIPHER* c), (c))
PC_FORWARD(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())
PC_FORWARD(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX* c), (c))
PC_FORWARD(int, EVP_CIPHER_CTX_set_key_length, (EVP_CIPHER_CTX* c, int n), (c, n))
PC_FORWARD(int, EVP_CIPHER_CTX_get_key_length, (const EVP_CIPHER_CTX* c), (c))
PC_FORWARD(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX* c, int p), (c, p))
PC_FORWARD(int, EVP_CIPHER_CTX_set_params, (EVP_CIPHER_CTX* c, const OSSL_PARAM p[]), (c, p))
PC_FORWARD(int, EVP_DecryptInit_ex2,
           (EVP_CIPHER_CTX* c, const EVP_CIPHER* t, const unsigned char* k, const unsigned char* iv,
            const OSSL_PARAM p[]),
           (c, t, k, iv, p))
PC_FORWARD(int, EVP_DecryptUpdate, (EVP_CIPHER_CTX* c, unsigned char* o, int* ol, const unsigned char* i, int il),
           (c, o, ol, i, il))

PC_FORWARD(OSSL_PARAM, OSSL_PARAM_construct_uint, (const char* k, unsigned int* b), (k, b))
PC_FORWARD(OSSL_PARAM, OSSL_PARAM_construct_utf8_string, (const char* k, char* b, size_t n), (k, b, n))
PC_FORWARD(OSSL_PARAM, OSSL_PARAM_construct_end, (void), ())
