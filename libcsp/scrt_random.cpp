// The three random generators: iterated MD5 (id 102), a DES-based generator
// (id 200) and the MD5 pool generator. Each seeds itself on first use from
// the operating system's random source together with the time, process id
// and processor time, and again when it finds itself in a forked child.
// Nothing here is locked: callers on several threads serialise their calls.
#include <sys/random.h>
#include <unistd.h>

#include <ctime>
#include <initializer_list>
#include <utility>

#include "csp.h"
#include "csp_internal.h"

namespace {

constexpr uint32_t kErrGeneratorId = 0xf0351036;

// Configuration of the DES generator: the two key schedules' keys and the
// two mixing constants of the seed. The generator's state is further seeded
// from the operating system, so these values carry no secret.
constexpr uint8_t kDesGenKey1[8] = {0x3b, 0x5d, 0x7f, 0x91, 0xa4, 0xc6, 0xe8, 0x0b};
constexpr uint8_t kDesGenKey2[8] = {0x52, 0x6e, 0x8a, 0xa6, 0xc2, 0xde, 0xfa, 0x16};
constexpr uint32_t kDesGenMix1 = 0x6b8b4567;
constexpr uint32_t kDesGenMix2 = 0x327b23c6;

constexpr int kPoolSize = 1023;
constexpr int kFirstMixBytes = 88;

// Test hook state: a fixed seed replaces every outside source.
bool g_fixed = false;
uint8_t g_fixed_seed[32];

struct Sources {
    uint32_t time_s, pid, clock_ticks;
    uint8_t os[32];
};

Sources gather() {
    Sources s{};
    if (g_fixed) {
        std::memcpy(s.os, g_fixed_seed, sizeof s.os);
        return s;
    }
    s.time_s = uint32_t(::time(nullptr));
    s.pid = uint32_t(::getpid());
    s.clock_ticks = uint32_t(::clock());
    size_t got = 0;
    while (got < sizeof s.os) {
        ssize_t r = ::getrandom(s.os + got, sizeof s.os - got, 0);
        if (r <= 0) break;  // interrupted or unavailable: keep what was read
        got += size_t(r);
    }
    return s;
}

uint32_t current_pid() { return uint32_t(::getpid()); }

// MD5 generator.
struct Md5Gen {
    uint8_t state[16];
    bool seeded = false;
    uint32_t pid = 0;
} g_md5;

// DES generator.
struct DesGen {
    uint32_t a[2], b[2];
    S_DES_KEY_SCHEDULE ks1, ks2;
    bool seeded = false;
    uint32_t pid = 0;
} g_des;

// Pool generator.
struct PoolGen {
    uint8_t pool[kPoolSize];
    uint8_t md[16];
    int index = 0;
    int size = 0;
    uint32_t counter = 0;
    bool first = true;
    uint32_t pid = 0;
} g_pool;

void md5_of(uint8_t out[16], std::initializer_list<std::pair<const uint8_t *, size_t>> parts) {
    S_MD5_CTX c;
    S_MD5_Init(&c);
    for (auto &p : parts)
        if (p.second) S_MD5_Update(&c, p.first, uint32_t(p.second));
    S_MD5_Final(&c, out);
    csp::secure_zero(&c, sizeof c);
}

void des_block_out(const uint32_t b[2], uint8_t *out, int n) {
    uint8_t bytes[8];
    csp::store_le32(bytes, b[0]);
    csp::store_le32(bytes + 4, b[1]);
    std::memcpy(out, bytes, size_t(n));
}

}  // namespace

namespace csp {

// Test hook (not exported from the shared library): a non-null seed makes
// every generator deterministic and restarts them; null returns to the
// operating system's sources.
void random_set_test_seed(const uint8_t *seed, size_t len) {
    g_fixed = seed != nullptr;
    std::memset(g_fixed_seed, 0, sizeof g_fixed_seed);
    if (seed) std::memcpy(g_fixed_seed, seed, len < sizeof g_fixed_seed ? len : sizeof g_fixed_seed);
    g_md5.seeded = false;
    g_des.seeded = false;
    g_pool = PoolGen{};
    std::memset(g_pool.pool, 0, sizeof g_pool.pool);
    std::memset(g_pool.md, 0, sizeof g_pool.md);
}

}  // namespace csp

extern "C" {

void S_GenerateSeed_MD5(void) {
    Sources s = gather();
    uint8_t word[4];
    csp::store_le32(word, s.time_s ^ (s.pid & 0xffff));
    md5_of(g_md5.state, {{word, 4}, {s.os, sizeof s.os}});
    csp::secure_zero(&s, sizeof s);
    g_md5.seeded = true;
    g_md5.pid = current_pid();
}

void dravik_GenerateRandom_MD5(uint8_t *out, int num) {
    while (num > 16) {
        md5_of(g_md5.state, {{g_md5.state, 16}});
        std::memcpy(out, g_md5.state, 16);
        out += 16;
        num -= 16;
    }
    if (num > 0) {
        md5_of(g_md5.state, {{g_md5.state, 16}});
        std::memcpy(out, g_md5.state, size_t(num));
    }
}

void S_GenerateRandom_MD5(uint8_t *out, int num) {
    if (!g_md5.seeded || g_md5.pid != current_pid()) S_GenerateSeed_MD5();
    dravik_GenerateRandom_MD5(out, num);
}

void S_GenerateSeed_DES(void) {
    Sources s = gather();
    S_DES_KeySchedule(&g_des.ks1, kDesGenKey1);
    S_DES_KeySchedule(&g_des.ks2, kDesGenKey2);
    g_des.a[0] = (s.time_s ^ kDesGenMix1) ^ csp::load_le32(s.os);
    g_des.a[1] = (s.time_s ^ kDesGenMix2) ^ csp::load_le32(s.os + 4);
    g_des.b[0] = s.pid ^ csp::load_le32(s.os + 8);
    g_des.b[1] = s.clock_ticks ^ csp::load_le32(s.os + 12);
    csp::secure_zero(&s, sizeof s);
    g_des.seeded = true;
    g_des.pid = current_pid();
}

void dravik_GenerateRandom_DES(uint8_t *out, int num) {
    uint32_t *a = g_des.a, *b = g_des.b;
    while (num > 8) {
        uint32_t b0[2] = {b[0], b[1]};
        a[0] ^= b[0];
        a[1] ^= b[1];
        S_DES_Encrypt(a, &g_des.ks1);
        S_DES_Encrypt(b, &g_des.ks2);
        b[0] ^= a[0];
        b[1] ^= a[1];
        des_block_out(b, out, 8);
        out += 8;
        num -= 8;
        b[0] = a[0];
        b[1] = a[1];
        a[0] = b0[0];
        a[1] = b0[1];
    }
    if (num > 0) {
        a[0] ^= b[0];
        a[1] ^= b[1];
        S_DES_Encrypt(a, &g_des.ks1);
        S_DES_Encrypt(b, &g_des.ks2);
        b[0] ^= a[0];
        b[1] ^= a[1];
        des_block_out(b, out, num);
    }
}

void S_GenerateRandom_DES(uint8_t *out, int num) {
    if (!g_des.seeded || g_des.pid != current_pid()) S_GenerateSeed_DES();
    dravik_GenerateRandom_DES(out, num);
}

int SCRT_GenerateRandom(int num, int id, uint8_t *out) {
    if (id == CSP_RANDOM_MD5) S_GenerateRandom_MD5(out, num);
    else if (id == CSP_RANDOM_DES) S_GenerateRandom_DES(out, num);
    else return int(kErrGeneratorId);
    return 0;
}

void S_GenerateSeed_RSA(const uint8_t *buf, int num) {
    if (num <= 0) return;
    int st = g_pool.index;
    g_pool.index += num;
    if (g_pool.index >= kPoolSize) {
        g_pool.index %= kPoolSize;
        g_pool.size = kPoolSize;
    } else if (g_pool.size < g_pool.index) {
        g_pool.size = g_pool.index;
    }
    for (int i = 0; i < num; i += 16) {
        int j = num - i < 16 ? num - i : 16;
        // md = MD5(md, pool bytes from the old index (wrapping), the portion).
        S_MD5_CTX c;
        S_MD5_Init(&c);
        S_MD5_Update(&c, g_pool.md, 16);
        int k = st + j;
        if (k > kPoolSize) {
            S_MD5_Update(&c, g_pool.pool + st, uint32_t(kPoolSize - st));
            S_MD5_Update(&c, g_pool.pool, uint32_t(k - kPoolSize));
        } else {
            S_MD5_Update(&c, g_pool.pool + st, uint32_t(j));
        }
        S_MD5_Update(&c, buf + i, uint32_t(j));
        S_MD5_Final(&c, g_pool.md);
        for (k = 0; k < j; k++) {
            g_pool.pool[st] ^= g_pool.md[k];
            if (++st >= kPoolSize) st = 0;
        }
    }
}

void S_GenerateRandom_RSA(uint8_t *out, int num) {
    if (g_pool.first || g_pool.pid != current_pid()) {
        // Where the first mix once took whatever a working context held, it
        // takes bytes from the operating system; then the time.
        Sources s = gather();
        uint8_t mix[kFirstMixBytes] = {};
        md5_of(mix, {{s.os, sizeof s.os}});
        std::memcpy(mix + 16, s.os, sizeof s.os);
        csp::store_le32(mix + 48, s.pid);
        csp::store_le32(mix + 52, s.clock_ticks);
        S_GenerateSeed_RSA(mix, kFirstMixBytes);
        uint8_t t[4];
        csp::store_le32(t, s.time_s);
        S_GenerateSeed_RSA(t, 4);
        csp::secure_zero(mix, sizeof mix);
        csp::secure_zero(&s, sizeof s);
        g_pool.first = false;
        g_pool.pid = current_pid();
    }
    if (num <= 0) return;
    int st = g_pool.index;
    int n = g_pool.size;
    g_pool.index += num;
    if (g_pool.index > n) g_pool.index %= n;
    for (int i = 0; i < num; i += 8) {
        int j = num - i < 8 ? num - i : 8;
        // The caller's buffer is not read (it may be uninitialised): its
        // portion is cleared before it is mixed in.
        std::memset(out + i, 0, size_t(j));
        S_MD5_CTX c;
        S_MD5_Init(&c);
        S_MD5_Update(&c, g_pool.md + 8, 8);
        S_MD5_Update(&c, out + i, uint32_t(j));
        int k = st + j;
        if (k > n) {
            S_MD5_Update(&c, g_pool.pool + st, uint32_t(n - st));
            S_MD5_Update(&c, g_pool.pool, uint32_t(k - n));
        } else {
            S_MD5_Update(&c, g_pool.pool + st, uint32_t(j));
        }
        S_MD5_Final(&c, g_pool.md);
        for (k = 0; k < j; k++) {
            g_pool.pool[st] ^= g_pool.md[k];
            out[i + k] = g_pool.md[8 + k];
            if (++st >= n) st = 0;
        }
    }
    uint8_t cnt[4];
    csp::store_le32(cnt, g_pool.counter++);
    md5_of(g_pool.md, {{cnt, 4}, {g_pool.md, 16}});
}

}  // extern "C"
