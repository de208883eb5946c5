// File encryption and decryption in 1024-byte chunks through the cipher
// contexts, portion-wise encryption chained through the IV, file digests,
// and the two readers of the encrypted-file header lines.
//
// Outputs are written to a temporary file beside the target and renamed
// over it only when everything succeeded: a failed or wrong-key decryption
// leaves no partial file, and the input is never the output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "csp.h"
#include "csp_internal.h"

namespace {

constexpr size_t kChunk = 1024;
constexpr size_t kTokenMax = 179;  // characters of the key/IV token
constexpr size_t kTokenAlloc = 180;
constexpr size_t kLabelMax = 1023;

const char kNidLabel[] = "Encryption-Algorithm-NID:";
const char kKeyIvLabel[] = "Encrypted-KeyIV:";

struct File {
    FILE *f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

// The input must exist and be examinable; its size and identity are returned.
bool examine(const char *path, struct stat &st) {
    return path && ::access(path, F_OK) == 0 && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A temporary output beside the target, renamed into place by commit().
class Output {
  public:
    bool open(const char *target, const struct stat &input) {
        if (!target) return false;
        struct stat st;
        if (::stat(target, &st) == 0 && st.st_dev == input.st_dev && st.st_ino == input.st_ino) return false;
        target_ = target;
        tmp_ = target_ + ".XXXXXX";
        int fd = ::mkstemp(&tmp_[0]);
        if (fd < 0) {
            tmp_.clear();
            return false;
        }
        f_ = ::fdopen(fd, "wb");
        if (!f_) {
            ::close(fd);
            return false;
        }
        return true;
    }
    bool write(const uint8_t *p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f_) == n; }
    bool commit() {
        bool ok = std::fflush(f_) == 0 && ::fsync(::fileno(f_)) == 0;
        ok = std::fclose(f_) == 0 && ok;
        f_ = nullptr;
        // The temporary's mode comes from mkstemp (0600): give it the usual one.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(tmp_.c_str(), 0666 & ~mask);
        ok = ok && std::rename(tmp_.c_str(), target_.c_str()) == 0;
        if (ok) tmp_.clear();
        return ok;
    }
    ~Output() {
        if (f_) std::fclose(f_);
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
    }

  private:
    std::string target_, tmp_;
    FILE *f_ = nullptr;
};

bool read_exact(FILE *f, uint8_t *p, size_t n) { return n == 0 || std::fread(p, 1, n, f) == n; }

// Full chunks and the last portion of a file of s bytes.
void chunking(uint64_t s, uint64_t &full, size_t &last) {
    full = s == 0 ? 0 : (s - 1) / kChunk;
    last = size_t(s - full * kChunk);
}

// Reads the next blank-separated word (at most max characters) from f.
bool read_word(FILE *f, std::string &w, size_t max) {
    w.clear();
    int c;
    while ((c = std::fgetc(f)) != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
    }
    while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
        if (w.size() >= max) return false;
        w += char(c);
        c = std::fgetc(f);
    }
    return !w.empty();
}

int decode_keyiv(int alg, const char *b64, int len_err, CspBuffer &kv, int &klen) {
    int ivlen = 0;
    CSP_GetKeyLen(alg, &klen);
    CSP_GetIVLen(alg, &ivlen);
    int rc = CSP_Base64Decode(b64, &kv);
    if (rc != 0) return rc;
    if (kv.length != klen + ivlen) {
        csp::secure_zero(kv.data, size_t(kv.length));
        CSP_FreeBuf(kv.data);
        kv.data = nullptr;
        return len_err;
    }
    return 0;
}

}  // namespace

extern "C" {

int CSP_BlockEncryptionFile_KEYIV(int alg, const uint8_t *key, const uint8_t *iv, const char *in_path,
                                  const char *out_path) {
    return csp::guard(CSP_ERR_FILE, [&]() -> int {
        const SCRT_CIPHER *c = csp::cipher_by_id(alg);
        if (!c) return CSP_ERR_FILE_ENC_ALG;
        struct stat st;
        if (!examine(in_path, st)) return CSP_ERR_FILE;
        File in;
        in.f = std::fopen(in_path, "rb");
        if (!in.f) return CSP_ERR_FILE;
        Output out;
        if (!out.open(out_path, st)) return CSP_ERR_FILE;
        SCRT_CIPHER_CTX ctx;
        SCRT_CIPHER_CTX_init(&ctx);
        int rc = SCRT_EncryptInit(&ctx, c, key, iv);
        if (rc != 0) return rc;
        uint8_t buf[kChunk], obuf[kChunk + 2 * 16];
        uint64_t full;
        size_t last;
        chunking(uint64_t(st.st_size), full, last);
        for (uint64_t i = 0; i < full; i++) {
            int n = 0;
            if (!read_exact(in.f, buf, kChunk)) return CSP_ERR_FILE;
            rc = SCRT_EncryptUpdate(&ctx, obuf, &n, buf, int(kChunk));
            if (rc != 0) return rc;
            if (!out.write(obuf, size_t(n))) return CSP_ERR_FILE;
        }
        int n1 = 0, n2 = 0;
        if (!read_exact(in.f, buf, last)) return CSP_ERR_FILE;
        if (last) {
            rc = SCRT_EncryptUpdate(&ctx, obuf, &n1, buf, int(last));
            if (rc != 0) return rc;
        }
        rc = SCRT_EncryptFinal(&ctx, obuf + n1, &n2);
        if (rc != 0) return rc;
        if (!out.write(obuf, size_t(n1 + n2))) return CSP_ERR_FILE;
        csp::secure_zero(&ctx, sizeof ctx);
        csp::secure_zero(buf, sizeof buf);
        return out.commit() ? 0 : CSP_ERR_FILE;
    });
}

int CSP_BlockDecryptionFile_KEYIV(int alg, const uint8_t *key, const uint8_t *iv, const char *in_path,
                                  const char *out_path) {
    return csp::guard(CSP_ERR_FILE, [&]() -> int {
        struct stat st;
        if (!examine(in_path, st)) return CSP_ERR_FILE;
        File in;
        in.f = std::fopen(in_path, "rb");
        if (!in.f) return CSP_ERR_FILE;
        const SCRT_CIPHER *c = csp::cipher_by_id(alg);
        if (!c) return CSP_ERR_FILE_DEC_ALG;
        SCRT_CIPHER_CTX ctx;
        SCRT_CIPHER_CTX_init(&ctx);
        int rc = SCRT_DecryptInit(&ctx, c, key, iv);
        if (rc != 0) return rc;
        if (uint64_t(st.st_size) % uint64_t(c->block_size) != 0) return CSP_ERR_FILE_DEC_SIZE;
        Output out;
        if (!out.open(out_path, st)) return CSP_ERR_FILE_DEC_OUTPUT;
        uint8_t buf[kChunk], obuf[kChunk + 2 * 16];
        uint64_t full;
        size_t last;
        chunking(uint64_t(st.st_size), full, last);
        for (uint64_t i = 0; i < full; i++) {
            int n = 0;
            if (!read_exact(in.f, buf, kChunk)) return CSP_ERR_FILE;
            rc = SCRT_DecryptUpdate(&ctx, obuf, &n, buf, int(kChunk));
            if (rc != 0) return rc;
            if (!out.write(obuf, size_t(n))) return CSP_ERR_FILE;
        }
        int n1 = 0, n2 = 0;
        if (!read_exact(in.f, buf, last)) return CSP_ERR_FILE;
        if (last) {
            rc = SCRT_DecryptUpdate(&ctx, obuf, &n1, buf, int(last));
            if (rc != 0 && rc != int(0xf0225034)) return rc;
        }
        rc = SCRT_DecryptFinal(&ctx, obuf + n1, &n2);
        csp::secure_zero(&ctx, sizeof ctx);
        if (rc != 0) return rc;  // wrong key or damaged data: no output file
        if (!out.write(obuf, size_t(n1 + n2))) return CSP_ERR_FILE;
        csp::secure_zero(obuf, sizeof obuf);
        return out.commit() ? 0 : CSP_ERR_FILE;
    });
}

int CSP_BlockEncryptionFile_B64KEYIV(int alg, const char *b64keyiv, const char *in_path, const char *out_path) {
    CspBuffer kv = {0, nullptr};
    int klen = 0;
    int rc = decode_keyiv(alg, b64keyiv, CSP_ERR_FILE_ENC_KEYIV_LEN, kv, klen);
    if (rc != 0) return rc;
    rc = CSP_BlockEncryptionFile_KEYIV(alg, kv.data, kv.data + klen, in_path, out_path);
    csp::secure_zero(kv.data, size_t(kv.length));
    CSP_FreeBuf(kv.data);
    return rc;
}

int CSP_BlockDecryptionFile_B64KEYIV(int alg, const char *b64keyiv, const char *in_path, const char *out_path) {
    CspBuffer kv = {0, nullptr};
    int klen = 0;
    int rc = decode_keyiv(alg, b64keyiv, CSP_ERR_FILE_DEC_KEYIV_LEN, kv, klen);
    if (rc != 0) return rc;
    rc = CSP_BlockDecryptionFile_KEYIV(alg, kv.data, kv.data + klen, in_path, out_path);
    csp::secure_zero(kv.data, size_t(kv.length));
    CSP_FreeBuf(kv.data);
    return rc;
}

int CSP_FileBlockEncryptInit(int alg, const uint8_t *key, const uint8_t *iv) {
    const SCRT_CIPHER *c = csp::cipher_by_id(alg);
    if (!c) return CSP_ERR_PORTION_INIT_ALG;
    SCRT_CIPHER_CTX ctx;
    SCRT_CIPHER_CTX_init(&ctx);
    SCRT_EncryptInit(&ctx, c, key, iv);
    csp::secure_zero(&ctx, sizeof ctx);
    return 0;
}

int CSP_FileBlockEncryptUpdate(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out,
                               CspBuffer *runiv) {
    const SCRT_CIPHER *c = csp::cipher_by_id(alg);
    if (!c) return CSP_ERR_PORTION_ALG;
    out->data = nullptr;
    out->length = 0;
    if (!in || in->length < 0 || (in->length && !in->data)) return CSP_ERR_ENCRYPT_EMPTY;
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(in->length ? in->length : 1), 1));
    if (!out->data) return CSP_ERR_ENCRYPT_NOMEM;
    SCRT_CIPHER_CTX ctx;
    SCRT_CIPHER_CTX_init(&ctx);
    SCRT_EncryptInit(&ctx, c, key, iv);
    int n = 0;
    int rc = SCRT_EncryptUpdate(&ctx, out->data, &n, in->data, in->length);
    if (rc != 0) {
        csp::secure_zero(&ctx, sizeof ctx);
        std::free(out->data);
        out->data = nullptr;
        return rc;
    }
    out->length = n;  // whole blocks only: a trailing partial block stays behind
    int ivlen = 0;
    CSP_GetIVLen(alg, &ivlen);
    if (runiv) {
        runiv->length = ivlen;
        if (runiv->data && ivlen > 0) std::memcpy(runiv->data, ctx.iv, size_t(ivlen));
    }
    csp::secure_zero(&ctx, sizeof ctx);
    return 0;
}

int CSP_FileBlockEncryptFianl(int alg, const uint8_t *key, const uint8_t *iv, const CspBuffer *in, CspBuffer *out) {
    if (!csp::cipher_by_id(alg)) return CSP_ERR_PORTION_ALG;
    return CSP_BlockEncryption(alg, key, iv, in, out);
}

int CSP_GetAlgoNIDFromEncFile(const char *path, int *nid) {
    return csp::guard(CSP_ERR_TEXT, [&]() -> int {
        struct stat st;
        if (!examine(path, st)) return CSP_ERR_FILE;
        File f;
        f.f = std::fopen(path, "rb");
        if (!f.f) return CSP_ERR_FILE;
        std::string word, number;
        if (!read_word(f.f, word, kLabelMax) || word != kNidLabel) return CSP_ERR_TEXT;
        if (!read_word(f.f, number, 11)) return CSP_ERR_TEXT;  // a label without a number
        char *end = nullptr;
        long v = std::strtol(number.c_str(), &end, 10);
        if (end == number.c_str() || v < INT32_MIN || v > INT32_MAX) return CSP_ERR_TEXT;
        *nid = int(v);
        return 0;
    });
}

int CSP_GetKEYIVFromEncFile(const char *path, char **out) {
    return csp::guard(CSP_ERR_TEXT, [&]() -> int {
        *out = nullptr;
        struct stat st;
        if (!examine(path, st)) return CSP_ERR_FILE;
        File f;
        f.f = std::fopen(path, "rb");
        if (!f.f) return CSP_ERR_FILE;
        int c;
        while ((c = std::fgetc(f.f)) != EOF && c != '\n') {
        }
        std::string word, token;
        if (!read_word(f.f, word, kLabelMax) || word != kKeyIvLabel) return CSP_ERR_TEXT;
        if (!read_word(f.f, token, kTokenMax)) return CSP_ERR_TEXT;  // missing, or over 179 characters
        char *p = static_cast<char *>(csp::mem_calloc(kTokenAlloc, 1));
        if (!p) return CSP_ERR_TEXT;
        std::memcpy(p, token.data(), token.size());
        *out = p;
        return 0;
    });
}

int CSP_HashFile(int alg, const char *path, CspBuffer *out) {
    const SCRT_MD *md = csp::digest_by_id(alg);
    if (!md) return CSP_ERR_HASH_FILE_ALG;
    out->data = nullptr;
    out->length = 0;
    struct stat st;
    if (!examine(path, st)) return CSP_ERR_FILE;
    File f;
    f.f = std::fopen(path, "rb");
    if (!f.f) return CSP_ERR_FILE;
    SCRT_MD_CTX ctx;
    SCRT_DigestInit(&ctx, md);
    uint8_t buf[kChunk];
    uint64_t full;
    size_t last;
    chunking(uint64_t(st.st_size), full, last);
    for (uint64_t i = 0; i < full; i++) {
        if (!read_exact(f.f, buf, kChunk)) return CSP_ERR_FILE;
        SCRT_DigestUpdate(&ctx, buf, uint32_t(kChunk));
    }
    if (!read_exact(f.f, buf, last)) return CSP_ERR_FILE;
    SCRT_DigestUpdate(&ctx, buf, uint32_t(last));
    out->data = static_cast<uint8_t *>(csp::mem_calloc(size_t(md->md_size), 1));
    if (!out->data) return CSP_ERR_FILE;
    uint32_t n = 0;
    SCRT_DigestFinal(&ctx, out->data, &n);
    out->length = int32_t(n);
    return 0;
}

}  // extern "C"
