/*
 * libcsp: the console's crypto service library.
 *
 * Three layers:
 *   CSP_   service calls on CspBuffer records, algorithm ids and files;
 *   SCRT_  cipher and digest descriptors with their contexts;
 *   S_     primitives (ciphers, digests, HMAC, small big numbers), with the
 *          dravik_ triple-DES round cores.
 *
 * Plain C interface. Every 32-bit word is uint32_t; record sizes follow from
 * the fields (addresses are pointer-sized), so callers take sizes from sizeof.
 * Lengths of the primitives are byte counts (bit counts for CFB-1).
 * Nothing here takes a lock; contexts and schedules belong to their caller.
 */
#ifndef CSP_H
#define CSP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Algorithm identifiers
 *
 * The numbers the CSP_ calls take and the descriptors carry (the nid of a
 * cipher or digest descriptor equals its id). The values are fixed: files
 * and callers store them.
 * ------------------------------------------------------------------------- */

/* Digests. CSP_HASH_SHA1_HMAC is SHA-1 for the two HMAC calls only. */
#define CSP_HASH_SHA1 101
#define CSP_HASH_MD5 102
#define CSP_HASH_HAS160 103
#define CSP_HASH_RIPEMD160 104
#define CSP_HASH_SHA256 105
#define CSP_HASH_SHA1_HMAC 1101

/* Ciphers: every id a call taking a cipher id accepts. */
#define CSP_DES_ECB 201
#define CSP_DES_CBC 202
#define CSP_DES_CFB 203
#define CSP_DES_OFB 204
#define CSP_T2DES_ECB 301 /* two-key triple DES */
#define CSP_T2DES_CBC 302
#define CSP_T2DES_CFB 303
#define CSP_T2DES_OFB 304
#define CSP_T3DES_ECB 401 /* three-key triple DES */
#define CSP_T3DES_CBC 402
#define CSP_T3DES_CFB 403
#define CSP_T3DES_OFB 404
#define CSP_IDEA_ECB 501
#define CSP_IDEA_CBC 502
#define CSP_IDEA_CFB 503
#define CSP_IDEA_OFB 504
#define CSP_RC5_ECB 601
#define CSP_RC5_CBC 602
#define CSP_RC5_CFB 603
#define CSP_RC5_OFB 604
#define CSP_RC2_ECB 631
#define CSP_RC2_40_CBC 632 /* 40-bit key (8 key bytes carried, 5 used) */
#define CSP_RC2_64_CBC 633
#define CSP_RC2_128_CBC 634
#define CSP_RC2_CFB 635
#define CSP_RC2_OFB 636
#define CSP_RC4_128 651
#define CSP_RC4_40 652 /* 40-bit key (8 key bytes carried, 5 used) */
#define CSP_SEED_ECB 701
#define CSP_SEED_CBC 702
#define CSP_SEED_CFB 703
#define CSP_SEED_OFB 704
#define CSP_AES_128_ECB 1300
#define CSP_AES_192_ECB 1301
#define CSP_AES_256_ECB 1302
#define CSP_AES_128_CBC 1303
#define CSP_AES_192_CBC 1304
#define CSP_AES_256_CBC 1305
#define CSP_AES_128_CFB 1306
#define CSP_AES_192_CFB 1307
#define CSP_AES_256_CFB 1308
#define CSP_AES_128_OFB 1309
#define CSP_AES_192_OFB 1310
#define CSP_AES_256_OFB 1311
#define CSP_AES_128_CTR 1312
#define CSP_AES_192_CTR 1313
#define CSP_AES_256_CTR 1314

/* Public-key algorithms (mapped only: the library holds none of them). */
#define CSP_PKEY_RSA 801
#define CSP_PKEY_DSA 802
#define CSP_PKEY_KCDSA 803

/* Signatures: a public-key algorithm with a digest. 908 (RIPEMD-160) is the
 * signature id of that digest's descriptor and maps to nothing. */
#define CSP_SIG_RSA_HAS160 901
#define CSP_SIG_DSA_HAS160 902
#define CSP_SIG_KCDSA_HAS160 903
#define CSP_SIG_RSA_SHA1 904
#define CSP_SIG_DSA_SHA1 905
#define CSP_SIG_KCDSA_SHA1 906
#define CSP_SIG_RSA_MD5 907
#define CSP_SIG_RIPEMD160 908
#define CSP_SIG_RSA_SHA256 909

/* Random generators of CSP_RandomString and SCRT_GenerateRandom. */
#define CSP_RANDOM_MD5 102
#define CSP_RANDOM_DES 200

/* ---------------------------------------------------------------------------
 * Status codes of the CSP_ calls
 *
 * 0 is success. The codes are 32-bit values returned as int (they read as
 * negative numbers); compare a result with these names.
 * ------------------------------------------------------------------------- */

/* Unknown ids and names. */
#define CSP_ERR_SIG_NO_PKEY ((int)0xf1d09001u)       /* CSP_GetPkeyID */
#define CSP_ERR_SIG_NO_HASH ((int)0xf1d0a001u)       /* CSP_GetHashID */
#define CSP_ERR_PKEY_NAME ((int)0xf1d0b001u)         /* CSP_GetPkeyIDByChar */
#define CSP_ERR_HASH_NAME ((int)0xf1d0c001u)         /* CSP_GetHashIDByChar */
#define CSP_ERR_BLOCK_NAME ((int)0xf1d0d001u)        /* CSP_GetBlockIDByChar */
#define CSP_ERR_KDF_ALG ((int)0xf1d0f001u)           /* CSP_KDF: digest other than 101, 102, 103, 105 */

/* Cryptographic calls. */
#define CSP_ERR_HASH_ALG ((int)0xf1d31052u)          /* CSP_Hash */
#define CSP_ERR_ENCRYPT_ALG ((int)0xf1d32053u)       /* CSP_BlockEncryption */
#define CSP_ERR_DECRYPT_ALG ((int)0xf1d33053u)       /* CSP_BlockDecryption */
#define CSP_ERR_HMAC_ALG ((int)0xf1d34052u)          /* CSP_GenHmac, CSP_VerifyHmac */
#define CSP_ERR_HMAC_MISMATCH ((int)0xf1d3405au)     /* CSP_VerifyHmac: length or bytes differ */
#define CSP_ERR_RANDOM_ID ((int)0xf1d35001u)         /* CSP_RandomString */
#define CSP_ERR_CBC_MAC_GEN_ALG ((int)0xf1d36053u)   /* CSP_CBC_Gen_MAC: not 202 or 702 */
#define CSP_ERR_CBC_MAC_VERIFY_ALG ((int)0xf1d37053u) /* CSP_CBC_Verify_MAC: not 202 or 702 */
#define CSP_ERR_FILE_ENC_KEYIV_LEN ((int)0xf1d3a053u) /* CSP_BlockEncryptionFile_B64KEYIV */
#define CSP_ERR_FILE_DEC_KEYIV_LEN ((int)0xf1d3b053u) /* CSP_BlockDecryptionFile_B64KEYIV */

/* Encodings and files. */
#define CSP_ERR_PEM_TYPE ((int)0xf1d41058u)          /* CSP_DER2PEM, CSP_DER2PEMToFile: type outside 1-9 */
#define CSP_ERR_PEM_FIRST_LINE ((int)0xf1d43059u)    /* CSP_PEM2DER: first bar or break past 40 */
#define CSP_ERR_PEM_LINES ((int)0xf1d44059u)         /* S_PEM2DERFromFile */
#define CSP_ERR_PEM_BARS ((int)0xf1d45059u)          /* S_PEM2DERFromReg */
#define CSP_ERR_PEM_ONE_LINE ((int)0xf1d46059u)      /* S_PEM2DERKSign */
#define CSP_ERR_PORTION_INIT_ALG ((int)0xf1d47053u)  /* CSP_FileBlockEncryptInit */
#define CSP_ERR_PORTION_ALG ((int)0xf1d48053u)       /* CSP_FileBlockEncryptUpdate, ..._Fianl */
#define CSP_ERR_HASH_FILE_ALG ((int)0xf1d4a052u)     /* CSP_HashFile */
#define CSP_ERR_FILE ((int)0xf0000000u)              /* file missing, not examinable or not opened */
#define CSP_ERR_FILE_ENC_ALG ((int)0xf003a053u)      /* CSP_BlockEncryptionFile_KEYIV */
#define CSP_ERR_FILE_DEC_ALG ((int)0xf003b053u)      /* CSP_BlockDecryptionFile_KEYIV */
#define CSP_ERR_FILE_DEC_SIZE ((int)0xf003b05cu)     /* size not a multiple of the block */
#define CSP_ERR_FILE_DEC_OUTPUT ((int)0xf003b05du)   /* output file cannot be created */
#define CSP_ERR_TEXT (-1)                            /* Base64, PEM or header text rejected */

/* Codes of the context layer that commonly reach a service caller. */
#define CSP_ERR_ENCRYPT_EMPTY ((int)0xf0222037u)     /* empty input to an encryption or CBC-MAC */
#define CSP_ERR_ENCRYPT_NOMEM ((int)0xf0227001u)
#define CSP_ERR_DECRYPT_EMPTY ((int)0xf022802du)
#define CSP_ERR_DECRYPT_DATA ((int)0xf022802eu)      /* not whole blocks, or bad padding (a wrong key) */
#define CSP_ERR_DECRYPT_NOMEM ((int)0xf0228001u)

/* ---------------------------------------------------------------------------
 * Key schedules
 * ------------------------------------------------------------------------- */

/* DES: 16 round-key pairs in the layout of des_SPtrans / des_skb. */
typedef struct S_DES_KEY_SCHEDULE {
    uint32_t k[32];
} S_DES_KEY_SCHEDULE;

/* Two-key triple DES (K1, K2; K3 = K1). */
typedef struct S_T2DES_KEY_SCHEDULE {
    S_DES_KEY_SCHEDULE ks[2];
} S_T2DES_KEY_SCHEDULE;

/* Three-key triple DES (K1, K2, K3). */
typedef struct S_T3DES_KEY_SCHEDULE {
    S_DES_KEY_SCHEDULE ks[3];
} S_T3DES_KEY_SCHEDULE;

/* IDEA: 52 subkeys each way, as 9 rows of 6 (the last row uses 4). */
typedef struct S_IDEA_KEY_SCHEDULE {
    uint32_t ek[9][6];
    uint32_t dk[9][6];
} S_IDEA_KEY_SCHEDULE;

/* RC2: 64 16-bit words. */
typedef struct S_RC2_KEY_SCHEDULE {
    uint16_t k[64];
} S_RC2_KEY_SCHEDULE;

/* RC5-32: up to 2 * 16 + 2 expanded words and the round count. */
typedef struct S_RC5_KEY_SCHEDULE {
    uint32_t S[34];
    uint32_t rounds;
} S_RC5_KEY_SCHEDULE;

/* SEED: 32 round-key words. */
typedef struct S_SEED_KEY_SCHEDULE {
    uint32_t k[32];
} S_SEED_KEY_SCHEDULE;

/* AES: up to 60 round-key words and the round count (10, 12 or 14). */
typedef struct S_AES_KEY {
    uint32_t rd_key[60];
    int32_t rounds;
} S_AES_KEY;

/* RC4: indices i and j and the 256-entry permutation. */
typedef struct S_RC4_KEY {
    uint32_t x;
    uint32_t y;
    uint32_t data[256];
} S_RC4_KEY;

/* ---------------------------------------------------------------------------
 * Exported constant tables
 * ------------------------------------------------------------------------- */

extern const uint32_t des_SPtrans[8][64];
extern const uint32_t des_skb[8][64];
extern const uint32_t t2des_SPtrans[8][64];
extern const uint32_t t3des_SPtrans[8][64];
extern const uint8_t OddParity[256];
extern const uint8_t WeakKeys[16][8];
extern const uint8_t key_table[256];
extern const uint32_t SS0[256];
extern const uint32_t SS1[256];
extern const uint32_t SS2[256];
extern const uint32_t SS3[256];
extern const uint32_t KC[16];

/* ---------------------------------------------------------------------------
 * Block and stream ciphers
 *
 * Mode functions: ECB and CBC encryption complete a trailing partial block
 * with zero bytes and write a whole block; their decryption takes whole
 * blocks only. CBC, CFB, OFB and CTR update the IV (and the position) so that
 * consecutive calls continue one stream. Input and output may be the same
 * memory.
 * ------------------------------------------------------------------------- */

/* DES. The block is two 32-bit halves: bytes 0-3 and 4-7, little-endian. */
int S_DES_KeySchedule(S_DES_KEY_SCHEDULE *ks, const uint8_t key[8]);
void S_DES_Encrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks);
void S_DES_Decrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks);
void S_DES_ECB_Encrypt(const uint8_t *in, uint8_t *out, const S_DES_KEY_SCHEDULE *ks, uint32_t len);
void S_DES_ECB_Decrypt(const uint8_t *in, uint8_t *out, const S_DES_KEY_SCHEDULE *ks, uint32_t len);
void S_DES_CBC_Encrypt(const uint8_t *in, uint8_t *out, const S_DES_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_DES_CBC_Decrypt(const uint8_t *in, uint8_t *out, const S_DES_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_DES_CFB_Encrypt(const uint8_t *in, uint8_t *out, const S_DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_DES_CFB_Decrypt(const uint8_t *in, uint8_t *out, const S_DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_DES_OFB_Encrypt(const uint8_t *in, uint8_t *out, const S_DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_DES_OFB_Decrypt(const uint8_t *in, uint8_t *out, const S_DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);

/* Triple-DES round cores: 16 DES rounds on the permuted halves, without the
 * initial and final permutations; the halves come out swapped, ready for the
 * next core. */
void dravik_T2DES_Encrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks);
void dravik_T2DES_Decrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks);
void dravik_T3DES_Encrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks);
void dravik_T3DES_Decrypt(uint32_t data[2], const S_DES_KEY_SCHEDULE *ks);

/* Two-key triple DES (EDE with K1, K2, K1). */
int S_T2DES_KeySchedule(S_T2DES_KEY_SCHEDULE *ks, const uint8_t key[16]);
void S_T2DES_Encrypt(uint32_t data[2], const S_T2DES_KEY_SCHEDULE *ks);
void S_T2DES_Decrypt(uint32_t data[2], const S_T2DES_KEY_SCHEDULE *ks);
void S_T2DES_ECB_Encrypt(const uint8_t *in, uint8_t *out, const S_T2DES_KEY_SCHEDULE *ks, uint32_t len);
void S_T2DES_ECB_Decrypt(const uint8_t *in, uint8_t *out, const S_T2DES_KEY_SCHEDULE *ks, uint32_t len);
void S_T2DES_CBC_Encrypt(const uint8_t *in, uint8_t *out, const S_T2DES_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_T2DES_CBC_Decrypt(const uint8_t *in, uint8_t *out, const S_T2DES_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_T2DES_CFB_Encrypt(const uint8_t *in, uint8_t *out, const S_T2DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_T2DES_CFB_Decrypt(const uint8_t *in, uint8_t *out, const S_T2DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_T2DES_OFB_Encrypt(const uint8_t *in, uint8_t *out, const S_T2DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_T2DES_OFB_Decrypt(const uint8_t *in, uint8_t *out, const S_T2DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);

/* Three-key triple DES (EDE with K1, K2, K3). */
int S_T3DES_KeySchedule(S_T3DES_KEY_SCHEDULE *ks, const uint8_t key[24]);
void S_T3DES_Encrypt(uint32_t data[2], const S_T3DES_KEY_SCHEDULE *ks);
void S_T3DES_Decrypt(uint32_t data[2], const S_T3DES_KEY_SCHEDULE *ks);
void S_T3DES_ECB_Encrypt(const uint8_t *in, uint8_t *out, const S_T3DES_KEY_SCHEDULE *ks, uint32_t len);
void S_T3DES_ECB_Decrypt(const uint8_t *in, uint8_t *out, const S_T3DES_KEY_SCHEDULE *ks, uint32_t len);
void S_T3DES_CBC_Encrypt(const uint8_t *in, uint8_t *out, const S_T3DES_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_T3DES_CBC_Decrypt(const uint8_t *in, uint8_t *out, const S_T3DES_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_T3DES_CFB_Encrypt(const uint8_t *in, uint8_t *out, const S_T3DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_T3DES_CFB_Decrypt(const uint8_t *in, uint8_t *out, const S_T3DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_T3DES_OFB_Encrypt(const uint8_t *in, uint8_t *out, const S_T3DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_T3DES_OFB_Decrypt(const uint8_t *in, uint8_t *out, const S_T3DES_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);

/* DES key helpers (8-byte keys). S_IsWeakKey compares the first four bytes
 * with each WeakKeys entry: every weak and semi-weak key is reported, and so
 * is any key sharing four leading bytes with one. */
void S_SetOddParity(uint8_t key[8]);
int S_CheckParity(const uint8_t key[8]);
int S_IsWeakKey(const uint8_t key[8]);

/* IDEA. Blocks are 8 bytes, transformed in place. */
void S_IDEA_KeySchedule(S_IDEA_KEY_SCHEDULE *ks, const uint8_t key[16]);
void S_IDEA_KeyScheduleEnc(S_IDEA_KEY_SCHEDULE *ks, const uint8_t key[16]);
void S_IDEA_KeyScheduleDec(S_IDEA_KEY_SCHEDULE *ks);
uint32_t S_IDEA_Inv(uint32_t x);
void S_IDEA_Encrypt(uint8_t block[8], const S_IDEA_KEY_SCHEDULE *ks);
void S_IDEA_Decrypt(uint8_t block[8], const S_IDEA_KEY_SCHEDULE *ks);
void S_IDEA_ECB_Encrypt(const uint8_t *in, uint8_t *out, const S_IDEA_KEY_SCHEDULE *ks, uint32_t len);
void S_IDEA_ECB_Decrypt(const uint8_t *in, uint8_t *out, const S_IDEA_KEY_SCHEDULE *ks, uint32_t len);
void S_IDEA_CBC_Encrypt(const uint8_t *in, uint8_t *out, const S_IDEA_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_IDEA_CBC_Decrypt(const uint8_t *in, uint8_t *out, const S_IDEA_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_IDEA_CFB_Encrypt(const uint8_t *in, uint8_t *out, const S_IDEA_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_IDEA_CFB_Decrypt(const uint8_t *in, uint8_t *out, const S_IDEA_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_IDEA_OFB_Encrypt(const uint8_t *in, uint8_t *out, const S_IDEA_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_IDEA_OFB_Decrypt(const uint8_t *in, uint8_t *out, const S_IDEA_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);

/* RC2. Key lengths above 128 use the first 128 bytes; effective bits
 * outside 1-1024 (0 included) mean 1024. */
void S_RC2_KeySchedule(S_RC2_KEY_SCHEDULE *ks, const uint8_t *key, uint32_t len, int32_t bits);
void S_RC2_Encrypt(uint8_t block[8], const S_RC2_KEY_SCHEDULE *ks);
void S_RC2_Decrypt(uint8_t block[8], const S_RC2_KEY_SCHEDULE *ks);
void S_RC2_ECB_Encrypt(const uint8_t *in, uint8_t *out, const S_RC2_KEY_SCHEDULE *ks, uint32_t len);
void S_RC2_ECB_Decrypt(const uint8_t *in, uint8_t *out, const S_RC2_KEY_SCHEDULE *ks, uint32_t len);
void S_RC2_CBC_Encrypt(const uint8_t *in, uint8_t *out, const S_RC2_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_RC2_CBC_Decrypt(const uint8_t *in, uint8_t *out, const S_RC2_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_RC2_CFB_Encrypt(const uint8_t *in, uint8_t *out, const S_RC2_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_RC2_CFB_Decrypt(const uint8_t *in, uint8_t *out, const S_RC2_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_RC2_OFB_Encrypt(const uint8_t *in, uint8_t *out, const S_RC2_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_RC2_OFB_Decrypt(const uint8_t *in, uint8_t *out, const S_RC2_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);

/* RC5-32 (8-byte blocks). Rounds outside 0-16 mean 16. */
void S_RC5_KeySchedule(S_RC5_KEY_SCHEDULE *ks, const uint8_t *key, uint32_t len, int32_t rounds);
void S_RC5_Encrypt(uint8_t block[8], const S_RC5_KEY_SCHEDULE *ks);
void S_RC5_Decrypt(uint8_t block[8], const S_RC5_KEY_SCHEDULE *ks);
void S_RC5_ECB_Encrypt(const uint8_t *in, uint8_t *out, const S_RC5_KEY_SCHEDULE *ks, uint32_t len);
void S_RC5_ECB_Decrypt(const uint8_t *in, uint8_t *out, const S_RC5_KEY_SCHEDULE *ks, uint32_t len);
void S_RC5_CBC_Encrypt(const uint8_t *in, uint8_t *out, const S_RC5_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_RC5_CBC_Decrypt(const uint8_t *in, uint8_t *out, const S_RC5_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[8]);
void S_RC5_CFB_Encrypt(const uint8_t *in, uint8_t *out, const S_RC5_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_RC5_CFB_Decrypt(const uint8_t *in, uint8_t *out, const S_RC5_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_RC5_OFB_Encrypt(const uint8_t *in, uint8_t *out, const S_RC5_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);
void S_RC5_OFB_Decrypt(const uint8_t *in, uint8_t *out, const S_RC5_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[8]);

/* SEED (16-byte blocks). */
void S_SEED_KeySchedule(S_SEED_KEY_SCHEDULE *ks, const uint8_t key[16]);
void S_SEED_Encrypt(uint8_t block[16], const S_SEED_KEY_SCHEDULE *ks);
void S_SEED_Decrypt(uint8_t block[16], const S_SEED_KEY_SCHEDULE *ks);
void S_SEED_ECB_Encrypt(const uint8_t *in, uint8_t *out, const S_SEED_KEY_SCHEDULE *ks, uint32_t len);
void S_SEED_ECB_Decrypt(const uint8_t *in, uint8_t *out, const S_SEED_KEY_SCHEDULE *ks, uint32_t len);
void S_SEED_CBC_Encrypt(const uint8_t *in, uint8_t *out, const S_SEED_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[16]);
void S_SEED_CBC_Decrypt(const uint8_t *in, uint8_t *out, const S_SEED_KEY_SCHEDULE *ks, uint32_t len, uint8_t iv[16]);
void S_SEED_CFB_Encrypt(const uint8_t *in, uint8_t *out, const S_SEED_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[16]);
void S_SEED_CFB_Decrypt(const uint8_t *in, uint8_t *out, const S_SEED_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[16]);
void S_SEED_OFB_Encrypt(const uint8_t *in, uint8_t *out, const S_SEED_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[16]);
void S_SEED_OFB_Decrypt(const uint8_t *in, uint8_t *out, const S_SEED_KEY_SCHEDULE *ks, uint32_t *num, uint32_t len, uint8_t iv[16]);

/* AES. Key setup returns 0, -1 for a null key or schedule, -2 for a bit
 * count other than 128, 192, 256 (the schedule is then left untouched). */
int S_AES_SET_Encrypt_Key(const uint8_t *key, int32_t bits, S_AES_KEY *ks);
int S_AES_SET_Decrypt_Key(const uint8_t *key, int32_t bits, S_AES_KEY *ks);
void S_AES_Encrypt(const uint8_t in[16], uint8_t out[16], const S_AES_KEY *ks);
void S_AES_Decrypt(const uint8_t in[16], uint8_t out[16], const S_AES_KEY *ks);
void S_AES_ECB_Encrypt(const uint8_t in[16], uint8_t out[16], const S_AES_KEY *ks);
void S_AES_ECB_Decrypt(const uint8_t in[16], uint8_t out[16], const S_AES_KEY *ks);
void S_AES_CBC_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16]);
void S_AES_CBC_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16]);
void S_AES_CFB128_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16], uint32_t *num);
void S_AES_CFB128_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16], uint32_t *num);
void S_AES_OFB128_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16], uint32_t *num);
void S_AES_OFB128_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16], uint32_t *num);
/* CTR: the counter is one 128-bit big-endian number, wrapping to zero. */
void S_AES_CTR128_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t counter[16],
                          uint8_t ecount[16], uint32_t *num);
void S_AES_CTR128_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t counter[16],
                          uint8_t ecount[16], uint32_t *num);
/* CFB with n feedback bits (1-128; others do nothing): ceil(n/8) bytes. */
void S_AES_CFBR_Encrypt_Block(const uint8_t *in, uint8_t *out, int32_t nbits, const S_AES_KEY *ks, uint8_t iv[16]);
void S_AES_CFBR_Decrypt_Block(const uint8_t *in, uint8_t *out, int32_t nbits, const S_AES_KEY *ks, uint8_t iv[16]);
/* CFB-1: bits, most significant first; CFB-8: bytes. */
void S_AES_CFB1_Encrypt(const uint8_t *in, uint8_t *out, uint32_t bits, const S_AES_KEY *ks, uint8_t iv[16]);
void S_AES_CFB1_Decrypt(const uint8_t *in, uint8_t *out, uint32_t bits, const S_AES_KEY *ks, uint8_t iv[16]);
void S_AES_CFB8_Encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16]);
void S_AES_CFB8_Decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const S_AES_KEY *ks, uint8_t iv[16]);

/* RC4. A key of length 0 leaves the identity permutation. */
void S_RC4_KeySchedule(S_RC4_KEY *ks, const uint8_t *key, uint32_t len);
void S_RC4_Encrypt(const uint8_t *in, uint8_t *out, S_RC4_KEY *ks, uint32_t len);
void S_RC4_Decrypt(const uint8_t *in, uint8_t *out, S_RC4_KEY *ks, uint32_t len);

/* ---------------------------------------------------------------------------
 * Digests
 * ------------------------------------------------------------------------- */

typedef struct S_HAS160_CTX {
    uint32_t count[2]; /* bits, low word first */
    uint32_t h[5];
    uint8_t buf[64];
} S_HAS160_CTX;

typedef struct S_MD5_CTX {
    uint32_t count[2]; /* bits, low word first */
    uint32_t state[4];
    uint8_t buffer[64];
} S_MD5_CTX;

typedef struct S_RIPEMD160_CTX {
    uint32_t count[2]; /* bits, low word first */
    uint32_t h[5];
    uint32_t X[16];    /* block buffer */
    uint32_t nbytes;   /* bytes buffered */
} S_RIPEMD160_CTX;

typedef struct S_SHA1_CTX {
    uint32_t count[2]; /* bits, low word first */
    uint32_t W[16];    /* block buffer */
    uint32_t h[5];
} S_SHA1_CTX;

typedef struct sha256_context {
    uint32_t total[2]; /* bytes, low word first */
    uint32_t state[8];
    uint8_t buffer[64];
} sha256_context;

void S_HAS160_Init(S_HAS160_CTX *ctx);
void S_HAS160_Update(S_HAS160_CTX *ctx, const uint8_t *data, uint32_t len);
void S_HAS160_Final(S_HAS160_CTX *ctx, uint8_t out[20]);
void S_HAS_Round(uint32_t h[5], const uint8_t block[64]);
void S_HAS160(uint8_t out[20], const uint8_t *data, uint32_t len);

void S_MD5_Init(S_MD5_CTX *ctx);
void S_MD5_Update(S_MD5_CTX *ctx, const uint8_t *data, uint32_t len);
void S_MD5_Final(S_MD5_CTX *ctx, uint8_t out[16]);
void S_MD5_Round(uint32_t state[4], const uint8_t block[64]);
void S_MD5(uint8_t out[16], const uint8_t *data, uint32_t len);

/* MD5-MAC building blocks: K0 replaces the initial chaining value; K1's
 * little-endian word r is added to the constant of every step of round r. */
void S_MD5_MAC_Init(S_MD5_CTX *ctx, const uint8_t k0[16]);
void S_MD5_MAC_Update(S_MD5_CTX *ctx, const uint8_t *data, uint32_t len, const uint8_t k1[16]);
void S_MD5_MAC_Round(uint32_t state[4], const uint8_t block[64], const uint8_t k1[16]);
/* pad: at least 64 bytes of padding source (0x80 then zeros for MD padding). */
void S_MD5_MAC_Final(S_MD5_CTX *ctx, uint8_t out[16], const uint8_t *pad, const uint8_t k1[16]);
void S_MD5_NoPad_Final(S_MD5_CTX *ctx, uint8_t out[16]);

void S_RIPEMD160_Init(S_RIPEMD160_CTX *ctx);
void S_RIPEMD160_Update(S_RIPEMD160_CTX *ctx, const uint8_t *data, uint32_t len);
void S_RIPEMD160_Final(S_RIPEMD160_CTX *ctx, uint8_t out[20]);
void S_RMD_Round(uint32_t h[5], const uint8_t block[64]);
void S_RIPEMD160(uint8_t out[20], const uint8_t *data, uint32_t len);

void S_SHA1_Init(S_SHA1_CTX *ctx);
void S_SHA1_Update(S_SHA1_CTX *ctx, const uint8_t *data, uint32_t len);
void S_SHA1_Final(S_SHA1_CTX *ctx, uint8_t out[20]);
void S_SHA1_Round(uint32_t h[5], const uint8_t block[64]);
void S_SHA1(uint8_t out[20], const uint8_t *data, uint32_t len);

void sha256_starts(sha256_context *ctx);
void sha256_update(sha256_context *ctx, const uint8_t *data, uint32_t len);
void sha256_finish(sha256_context *ctx, uint8_t out[32]);
void sha256_process(uint32_t state[8], const uint8_t block[64]);
void S_SHA256(uint8_t out[32], const uint8_t *data, uint32_t len);

/* ---------------------------------------------------------------------------
 * Digest descriptors and contexts
 * ------------------------------------------------------------------------- */

typedef struct SCRT_MD {
    int32_t nid;        /* digest id */
    int32_t sig_nid;    /* signature id */
    int32_t md_size;    /* output bytes */
    void (*init)(void *state);
    void (*update)(void *state, const uint8_t *data, uint32_t len);
    void (*final)(void *state, uint8_t *out);
    int32_t block_size; /* bytes per compression block: HMAC and PKCS#12 pad length */
    int32_t ctx_size;   /* bytes of SCRT_MD_CTX this digest uses, descriptor pointer included */
} SCRT_MD;

typedef union SCRT_MD_STATE {
    S_HAS160_CTX has160;
    S_MD5_CTX md5;
    S_RIPEMD160_CTX ripemd160;
    S_SHA1_CTX sha1;
    sha256_context sha256;
} SCRT_MD_STATE;

typedef struct SCRT_MD_CTX {
    const SCRT_MD *digest;
    SCRT_MD_STATE state;
} SCRT_MD_CTX;

const SCRT_MD *SCRT_has160(void);
const SCRT_MD *SCRT_md5(void);
const SCRT_MD *SCRT_ripemd160(void);
const SCRT_MD *SCRT_sha1(void);
const SCRT_MD *SCRT_sha256(void);

void SCRT_DigestInit(SCRT_MD_CTX *ctx, const SCRT_MD *md);
void SCRT_DigestUpdate(SCRT_MD_CTX *ctx, const uint8_t *data, uint32_t len);
/* Writes md_size bytes, stores the length when len is not null, clears the state. */
void SCRT_DigestFinal(SCRT_MD_CTX *ctx, uint8_t *out, uint32_t *len);
/* ctx->digest set by the caller: init, one update, final. Returns 0. */
int SCRT_Digest(SCRT_MD_CTX *ctx, const uint8_t *data, uint32_t len, uint8_t *out, uint32_t *outlen);
/* Copies the source's ctx_size bytes; 0, or 0xf0135035 for a null source or descriptor. */
int SCRT_MD_CTX_copy(SCRT_MD_CTX *dst, const SCRT_MD_CTX *src);

/* ---------------------------------------------------------------------------
 * HMAC (RFC 2104) over a digest descriptor
 * ------------------------------------------------------------------------- */

#define SCRT_HMAC_MAX_BLOCK 64

typedef struct SCRT_HMAC_CTX {
    const SCRT_MD *md;
    SCRT_MD_CTX md_ctx; /* working context */
    SCRT_MD_CTX i_ctx;  /* after the inner pad */
    SCRT_MD_CTX o_ctx;  /* after the outer pad */
    uint32_t key_length;
    uint8_t key[SCRT_HMAC_MAX_BLOCK];
} SCRT_HMAC_CTX;

/* Null md keeps the stored descriptor; null key keeps the stored key; with
 * both null only the working context restarts from the inner pad. */
void S_HMAC_Init(SCRT_HMAC_CTX *ctx, const uint8_t *key, uint32_t len, const SCRT_MD *md);
void S_HMAC_Update(SCRT_HMAC_CTX *ctx, const uint8_t *data, uint32_t len);
void S_HMAC_Final(SCRT_HMAC_CTX *ctx, uint8_t *out, uint32_t *len);
void S_HMAC_cleanup(SCRT_HMAC_CTX *ctx);

/* ---------------------------------------------------------------------------
 * Cipher descriptors and contexts
 *
 * A descriptor per cipher id; block_size is 1 for CFB, OFB, CTR and RC4,
 * which work byte by byte at this layer. Status codes are returned as int
 * (they read as negative numbers); 0 is success.
 * ------------------------------------------------------------------------- */

typedef struct SCRT_CIPHER_CTX SCRT_CIPHER_CTX;

typedef struct SCRT_CIPHER {
    int32_t nid;        /* cipher id */
    int32_t block_size; /* bytes per block at this layer */
    int32_t key_len;    /* key bytes read at init */
    int32_t iv_len;     /* IV bytes the mode uses */
    /* Called by SCRT_EncryptInit / SCRT_DecryptInit with the descriptor stored;
     * iv null keeps oiv. Builds the schedule into ks; returns 0. */
    int (*init)(SCRT_CIPHER_CTX *ctx, const uint8_t *key, const uint8_t *iv, int enc);
    /* Called by the updates with a whole number of blocks; returns 0. */
    int (*do_cipher)(SCRT_CIPHER_CTX *ctx, uint8_t *out, const uint8_t *in, uint32_t len);
    void (*cleanup)(SCRT_CIPHER_CTX *ctx); /* null in every descriptor */
    int32_t ctx_size;   /* bytes of SCRT_CIPHER_CTX this cipher uses */
} SCRT_CIPHER;

typedef union SCRT_CIPHER_KS {
    S_DES_KEY_SCHEDULE des;
    S_T2DES_KEY_SCHEDULE t2des;
    S_T3DES_KEY_SCHEDULE t3des;
    S_IDEA_KEY_SCHEDULE idea;
    S_RC2_KEY_SCHEDULE rc2;
    S_RC5_KEY_SCHEDULE rc5;
    S_SEED_KEY_SCHEDULE seed;
    S_AES_KEY aes;
    S_RC4_KEY rc4;
} SCRT_CIPHER_KS;

struct SCRT_CIPHER_CTX {
    const SCRT_CIPHER *cipher;
    int32_t encrypt;  /* 1 after an encrypting init */
    int32_t buf_len;  /* bytes held in buf */
    uint8_t oiv[16];  /* IV given at init */
    uint8_t iv[16];   /* running chaining value, shift register or counter */
    uint8_t buf[16];  /* partial block, held-back block, or CTR keystream */
    uint32_t num;     /* position within the current CFB, OFB or CTR block */
    SCRT_CIPHER_KS ks;
};

const SCRT_CIPHER *SCRT_des_ecb(void);
const SCRT_CIPHER *SCRT_des_cbc(void);
const SCRT_CIPHER *SCRT_des_cfb(void);
const SCRT_CIPHER *SCRT_des_ofb(void);
const SCRT_CIPHER *SCRT_t2des_ecb(void);
const SCRT_CIPHER *SCRT_t2des_cbc(void);
const SCRT_CIPHER *SCRT_t2des_cfb(void);
const SCRT_CIPHER *SCRT_t2des_ofb(void);
const SCRT_CIPHER *SCRT_t3des_ecb(void);
const SCRT_CIPHER *SCRT_t3des_cbc(void);
const SCRT_CIPHER *SCRT_t3des_cfb(void);
const SCRT_CIPHER *SCRT_t3des_ofb(void);
const SCRT_CIPHER *SCRT_idea_ecb(void);
const SCRT_CIPHER *SCRT_idea_cbc(void);
const SCRT_CIPHER *SCRT_idea_cfb(void);
const SCRT_CIPHER *SCRT_idea_ofb(void);
const SCRT_CIPHER *SCRT_rc5_ecb(void);
const SCRT_CIPHER *SCRT_rc5_cbc(void);
const SCRT_CIPHER *SCRT_rc5_cfb(void);
const SCRT_CIPHER *SCRT_rc5_ofb(void);
const SCRT_CIPHER *SCRT_rc2_ecb(void);
const SCRT_CIPHER *SCRT_rc2_40_cbc(void);
const SCRT_CIPHER *SCRT_rc2_64_cbc(void);
const SCRT_CIPHER *SCRT_rc2_128_cbc(void);
const SCRT_CIPHER *SCRT_rc2_cfb(void);
const SCRT_CIPHER *SCRT_rc2_ofb(void);
const SCRT_CIPHER *SCRT_rc4(void);
const SCRT_CIPHER *SCRT_rc4_40(void);
const SCRT_CIPHER *SCRT_seed_ecb(void);
const SCRT_CIPHER *SCRT_seed_cbc(void);
const SCRT_CIPHER *SCRT_seed_cfb(void);
const SCRT_CIPHER *SCRT_seed_ofb(void);
const SCRT_CIPHER *SCRT_aes_128_ecb(void);
const SCRT_CIPHER *SCRT_aes_192_ecb(void);
const SCRT_CIPHER *SCRT_aes_256_ecb(void);
const SCRT_CIPHER *SCRT_aes_128_cbc(void);
const SCRT_CIPHER *SCRT_aes_192_cbc(void);
const SCRT_CIPHER *SCRT_aes_256_cbc(void);
const SCRT_CIPHER *SCRT_aes_128_cfb(void);
const SCRT_CIPHER *SCRT_aes_192_cfb(void);
const SCRT_CIPHER *SCRT_aes_256_cfb(void);
const SCRT_CIPHER *SCRT_aes_128_ofb(void);
const SCRT_CIPHER *SCRT_aes_192_ofb(void);
const SCRT_CIPHER *SCRT_aes_256_ofb(void);
const SCRT_CIPHER *SCRT_aes_128_ctr(void);
const SCRT_CIPHER *SCRT_aes_192_ctr(void);
const SCRT_CIPHER *SCRT_aes_256_ctr(void);

void SCRT_CIPHER_CTX_init(SCRT_CIPHER_CTX *ctx);
int SCRT_EncryptInit(SCRT_CIPHER_CTX *ctx, const SCRT_CIPHER *cipher, const uint8_t *key, const uint8_t *iv);
int SCRT_DecryptInit(SCRT_CIPHER_CTX *ctx, const SCRT_CIPHER *cipher, const uint8_t *key, const uint8_t *iv);
/* An update writes up to inl + one block; a final writes one block. The codes
 * 0xf0222038 and 0xf0225034 mean the input was kept and nothing produced. */
int SCRT_EncryptUpdate(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl, const uint8_t *in, int inl);
int SCRT_EncryptFinal(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl);
int SCRT_EncryptFinal_MAC(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl);
int SCRT_DecryptUpdate(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl, const uint8_t *in, int inl);
int SCRT_DecryptFinal(SCRT_CIPHER_CTX *ctx, uint8_t *out, int *outl);
/* One-shots on a context whose cipher is set: out needs the padded size. */
int SCRT_Block_Encrypt(SCRT_CIPHER_CTX *ctx, const uint8_t *in, int inl, const uint8_t *key, const uint8_t *iv,
                       uint8_t *out, int *outl);
int SCRT_Block_Decrypt(SCRT_CIPHER_CTX *ctx, const uint8_t *in, int inl, const uint8_t *key, const uint8_t *iv,
                       uint8_t *out, int *outl);

/* ---------------------------------------------------------------------------
 * MACs, key derivation and random generators
 * ------------------------------------------------------------------------- */

/* HMAC in one call; a null out writes into a process-wide buffer and only
 * reports the length (callers on several threads serialise such calls). */
int SCRT_HMAC(const SCRT_MD *md, const uint8_t *key, int keylen, const uint8_t *msg, int msglen, uint8_t *out,
              uint32_t *outlen);
/* CBC-MAC (zero padding, the last ciphertext block) with DES (8 bytes) or SEED (16 bytes). */
int SCRT_Gen_DES_MAC(const uint8_t *msg, int len, const uint8_t key[8], const uint8_t iv[8], uint8_t out[8],
                     int *outlen);
int SCRT_Verify_DES_MAC(const uint8_t *msg, int len, const uint8_t key[8], const uint8_t iv[8], const uint8_t *mac,
                        int maclen);
int SCRT_Gen_SEED_MAC(const uint8_t *msg, int len, const uint8_t key[16], const uint8_t iv[16], uint8_t out[16],
                      int *outlen);
int SCRT_Verify_SEED_MAC(const uint8_t *msg, int len, const uint8_t key[16], const uint8_t iv[16],
                         const uint8_t *mac, int maclen);

/* PKCS#12 key derivation (RFC 7292 appendix B.2). The password is a
 * NUL-terminated ASCII string or null; passlen is not read. Returns 0,
 * 0xf0229039 (password copy failed) or 0xf022a001 (no working memory). */
int SCRT_PKCS12_KDF_ASC(const char *pass, int passlen, const uint8_t *salt, int saltlen, int id, int iter, int n,
                        uint8_t *out, const SCRT_MD *md);
/* ASCII to BMPString (two bytes a character and the terminator 00 00). */
uint8_t *SCRT_PKCS12_AscToUni(const char *asc, uint8_t **uni, int *unilen);
char *SCRT_PKCS12_UniToAsc(const uint8_t *uni, int unilen);
/* Returns 0xf022a03a when done, 0xf022a001 when out of memory. */
int SCRT_PKCS12_Derive(const uint8_t *pass, int passlen, const uint8_t *salt, int saltlen, int id, int iter, int n,
                       uint8_t *out, const SCRT_MD *md);

/* Random generators: 102 iterated MD5, 200 DES-based. Seeded from the
 * operating system's random source on first use and again after a fork;
 * callers on several threads serialise their calls. */
int SCRT_GenerateRandom(int num, int id, uint8_t *out);
void S_GenerateRandom_MD5(uint8_t *out, int num);
void S_GenerateSeed_MD5(void);
void dravik_GenerateRandom_MD5(uint8_t *out, int num);
void S_GenerateRandom_DES(uint8_t *out, int num);
void S_GenerateSeed_DES(void);
void dravik_GenerateRandom_DES(uint8_t *out, int num);
/* The pool generator: mix bytes in, draw bytes out. */
void S_GenerateSeed_RSA(const uint8_t *buf, int num);
void S_GenerateRandom_RSA(uint8_t *out, int num);

/* ---------------------------------------------------------------------------
 * Small big numbers (sign and magnitude, 32-bit words least significant
 * first). The record does not know its capacity: a caller writing a result
 * provides enough words (an addition needs one more than its longer operand).
 * ------------------------------------------------------------------------- */

typedef struct S_BN {
    int32_t sign;  /* 0 positive or zero, 1 negative */
    int32_t words; /* words in use */
    uint32_t *d;
} S_BN;

void S_BN_Init(S_BN *a);
S_BN *S_BN_New(void);
S_BN *S_BN_Create(int32_t words);
void S_BN_Destroy(S_BN *a);
S_BN *S_BN_Expand(S_BN *a, int32_t words);
S_BN *S_BN_Clone(const S_BN *a);
void S_BN_Copy(S_BN *dst, const S_BN *src);
int32_t S_BN_UComp(const S_BN *a, const S_BN *b);
int32_t S_BN_Comp(const S_BN *a, const S_BN *b);
int32_t S_BN_GetFilledBitNum(const S_BN *a);
void S_BN_U32ToBN(S_BN *a, uint32_t w);
int32_t S_BN_BNToU8(uint8_t *out, const S_BN *a);
void S_BN_U8ToBN(S_BN *a, const uint8_t *bytes, int32_t len);
int32_t S_BN_IsBitSet(const S_BN *a, int32_t i);
int32_t S_BN_MaskBit(S_BN *a, int32_t n);
void S_BN_AddU32(S_BN *r, const S_BN *a, uint32_t w);
void S_BN_SubU32(S_BN *r, const S_BN *a, uint32_t w);
void S_Add(S_BN *r, const S_BN *a, const S_BN *b);
void S_Sub(S_BN *r, const S_BN *a, const S_BN *b);
void S_BN_Add(S_BN *r, const S_BN *a, const S_BN *b);
void S_BN_Sub(S_BN *r, const S_BN *a, const S_BN *b);

/* ---------------------------------------------------------------------------
 * CSP_ service layer
 *
 * Every call returns 0 or a 32-bit error code (negative as an int). Output
 * CspBuffers receive a new zero-filled allocation that the caller releases
 * with CSP_FreeBuf; a failing call hands out no allocation (the output's data
 * is null). Negative lengths are refused.
 * ------------------------------------------------------------------------- */

typedef struct CspBuffer {
    int32_t length;
    uint8_t *data;
} CspBuffer;

int CSP_Hash(int alg, const CspBuffer *in, CspBuffer *out);
int CSP_BlockEncryption(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out);
int CSP_BlockDecryption(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out);
int CSP_GenHmac(int alg, const CspBuffer *key, const CspBuffer *msg, CspBuffer *out);
int CSP_VerifyHmac(int alg, const CspBuffer *key, const CspBuffer *msg, const CspBuffer *mac);
int CSP_CBC_Gen_MAC(int alg, const CspBuffer *msg, const CspBuffer *key, const CspBuffer *iv, CspBuffer *out);
int CSP_CBC_Verify_MAC(int alg, const CspBuffer *msg, const CspBuffer *key, const CspBuffer *iv,
                       const CspBuffer *mac);
int CSP_RandomString(int id, int size, uint8_t **out);
/* out is the caller's memory: out->length bytes are derived into out->data. */
int CSP_KDF(int alg, const CspBuffer *pass, const CspBuffer *salt, int id, int iter, CspBuffer *out);
int CSP_GetBlockIDByChar(const char *name, int *id);
int CSP_GetHashIDByChar(const char *name, int *id);
int CSP_GetPkeyIDByChar(const char *name, int *id);
int CSP_GetPkeyID(int sig, int *id);
int CSP_GetHashID(int sig, int *id);
int CSP_GetKeyLen(int alg, int *len);
int CSP_GetIVLen(int alg, int *len);
int CSP_FreeBuf(void *p);

/* Base64 and PEM. */
int CSP_Base64Encode(const CspBuffer *in, char **out);
int CSP_Base64Decode(const char *text, CspBuffer *out);
int CSP_DER2PEM(const CspBuffer *der, int type, char **out);
int CSP_DER2PEMToFile(const CspBuffer *der, int type, char **out);
int CSP_PEM2DER(const char *pem, CspBuffer *out);
int S_PEM2DERFromFile(const char *pem, CspBuffer *out);
int S_PEM2DERFromReg(const char *pem, CspBuffer *out);
int S_PEM2DERKSign(const char *pem, CspBuffer *out);
/* out needs room for the text, one more byte per bar, and the NUL. */
int S_PemPipe2Enter(const char *text, int len, char *out);
int CSP_Pipe2Enter(const char *text, char *out);

/* Files and portions. */
int CSP_BlockEncryptionFile_KEYIV(int alg, const uint8_t *key, const uint8_t *iv, const char *in_path,
                                  const char *out_path);
int CSP_BlockDecryptionFile_KEYIV(int alg, const uint8_t *key, const uint8_t *iv, const char *in_path,
                                  const char *out_path);
int CSP_BlockEncryptionFile_B64KEYIV(int alg, const char *b64keyiv, const char *in_path, const char *out_path);
int CSP_BlockDecryptionFile_B64KEYIV(int alg, const char *b64keyiv, const char *in_path, const char *out_path);
int CSP_FileBlockEncryptInit(int alg, const uint8_t *key, const uint8_t *iv);
/* runiv->data is the caller's (at least 16 bytes): it receives the running IV. */
int CSP_FileBlockEncryptUpdate(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out,
                               CspBuffer *runiv);
int CSP_FileBlockEncryptFianl(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out);
int CSP_GetAlgoNIDFromEncFile(const char *path, int *nid);
int CSP_GetKEYIVFromEncFile(const char *path, char **out);
int CSP_HashFile(int alg, const char *path, CspBuffer *out);

#ifdef __cplusplus
}
#endif

#endif /* CSP_H */
