// Base64 with the library's strict acceptance rules, and DER <-> PEM in three
// written forms: CR LF lines (file form), "|" for every line end (bar form,
// one line of a settings store), and header, body and footer run together
// (one-line form, certificates and RSA private keys only).
#include <cstdlib>
#include <string>

#include "csp.h"
#include "csp_internal.h"

namespace {

constexpr size_t kMaxFirstLine = 40;
constexpr size_t kLineChars = 64;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kForbidden[] = "`~!@#$%^&*()-_\\|[]{};:'\"?<>,.";  // the 29 characters refused outright
const char kHeadStart[] = "-----BEGIN";
const char kFootStart[] = "-----END";

const char *const kLabels[10] = {nullptr,       "CERTIFICATE", "RSA PRIVATE KEY", "KCDSA PRIVATE KEY",
                                 "ENCRYPTED PRIVATE KEY", "PKCS7", "CRL", "KCDSA PARAMETERS", "PFX", "CAPUBS"};

// Character classes of the decoder, indexed by the low 7 bits.
enum : int8_t { kInvalid = -1, kBlank = -2, kLineEnd = -3, kEndMark = -4 };

struct DecodeTable {
    int8_t v[128];
};

constexpr DecodeTable make_table() {
    DecodeTable t{};
    for (auto &x : t.v) x = kInvalid;
    for (int i = 0; i < 64; i++) t.v[int(kAlphabet[i])] = int8_t(i);
    t.v[int('=')] = 0;
    t.v[int('\t')] = kBlank;
    t.v[int(' ')] = kBlank;
    t.v[int('\n')] = kLineEnd;
    t.v[int('\r')] = kLineEnd;
    t.v[int('-')] = kEndMark;
    return t;
}
constexpr DecodeTable kTable = make_table();

inline int8_t cls(char c) { return kTable.v[uint8_t(c) & 0x7f]; }

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Bar-form text of a DER buffer, or an empty string for a bad type.
int bar_form(const CspBuffer *der, int type, std::string &out) {
    char *b64 = nullptr;
    int rc = CSP_Base64Encode(der, &b64);
    if (rc != 0) return rc;
    if (type < 1 || type > 9) {
        CSP_FreeBuf(b64);
        return CSP_ERR_PEM_TYPE;
    }
    std::string label = kLabels[type];
    out = "-----BEGIN " + label + "-----|";
    size_t n = std::strlen(b64);
    for (size_t i = 0; i < n; i += kLineChars) {
        if (i) out += '|';
        out.append(b64 + i, n - i < kLineChars ? n - i : kLineChars);
    }
    out += "|-----END " + label + "-----";
    CSP_FreeBuf(b64);
    return 0;
}

// The size the text form is given: ((4a + 1) / 64 + 2a) * 2 + 101 with
// a = (length + 3) / 3, or the text's own size when that is larger.
size_t pem_alloc(int32_t len, size_t need) {
    size_t a = (size_t(len) + 3) / 3;
    size_t s = ((4 * a + 1) / 64 + 2 * a) * 2 + 101;
    return s > need ? s : need;
}

int hand_out(const std::string &text, int32_t der_len, char **out) {
    size_t size = pem_alloc(der_len, text.size() + 1);
    char *p = static_cast<char *>(csp::mem_calloc(size, 1));
    if (!p) return CSP_ERR_TEXT;
    std::memcpy(p, text.data(), text.size());
    *out = p;
    return 0;
}

// Collects the Base64 body of a PEM text whose lines end with `end`, from
// `body` up to the first line beginning a footer; false when a body line has
// no end after it.
bool collect(const char *body, char end, std::string &b64) {
    const char *p = body;
    while (!starts_with(p, kFootStart)) {
        const char *e = std::strchr(p, end);
        if (!e) return false;
        const char *q = e;
        while (q > p && q[-1] == '\r') q--;  // CR characters just before the end
        b64.append(p, size_t(q - p));
        p = e + 1;
    }
    return true;
}

}  // namespace

extern "C" {

int CSP_Base64Encode(const CspBuffer *in, char **out) {
    *out = nullptr;
    if (!in || in->length < 0 || (in->length && !in->data)) return CSP_ERR_TEXT;
    size_t n = size_t(in->length);
    size_t size = (n + 3) / 3 * 4 + 1;  // 64-bit size_t: no overflow for any int length
    char *s = static_cast<char *>(csp::mem_calloc(size, 1));
    if (!s) return CSP_ERR_TEXT;
    const uint8_t *d = in->data;
    size_t o = 0, i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(d[i]) << 16 | uint32_t(d[i + 1]) << 8 | d[i + 2];
        s[o++] = kAlphabet[v >> 18];
        s[o++] = kAlphabet[(v >> 12) & 63];
        s[o++] = kAlphabet[(v >> 6) & 63];
        s[o++] = kAlphabet[v & 63];
    }
    if (n - i == 1) {
        uint32_t v = uint32_t(d[i]) << 16;
        s[o++] = kAlphabet[v >> 18];
        s[o++] = kAlphabet[(v >> 12) & 63];
        s[o++] = '=';
        s[o++] = '=';
    } else if (n - i == 2) {
        uint32_t v = uint32_t(d[i]) << 16 | uint32_t(d[i + 1]) << 8;
        s[o++] = kAlphabet[v >> 18];
        s[o++] = kAlphabet[(v >> 12) & 63];
        s[o++] = kAlphabet[(v >> 6) & 63];
        s[o++] = '=';
    }
    *out = s;
    return 0;
}

int CSP_Base64Decode(const char *text, CspBuffer *out) {
    out->data = nullptr;
    out->length = 0;
    if (!text) return CSP_ERR_TEXT;
    size_t n = std::strlen(text);
    if (n == 0 || n % 4 != 0 || n > size_t(INT32_MAX)) return CSP_ERR_TEXT;
    const char *eq = std::strchr(text, '=');
    size_t e = eq ? n - size_t(eq - text) : 0;
    if (e > 2) return CSP_ERR_TEXT;
    if (std::strpbrk(text, kForbidden)) return CSP_ERR_TEXT;
    uint8_t *buf = static_cast<uint8_t *>(csp::mem_calloc(n, 1));
    if (!buf) return CSP_ERR_TEXT;
    size_t start = 0, end = n;
    while (start < end && cls(text[start]) == kBlank) start++;
    while (end - start > 3 && (cls(text[end - 1]) == kBlank || cls(text[end - 1]) == kLineEnd)) end--;
    size_t len = 0;
    for (size_t i = start; i < end; i += 4) {
        if (end - i < 4) {  // a group cut short
            std::free(buf);
            return CSP_ERR_TEXT;
        }
        int8_t v[4];
        for (int k = 0; k < 4; k++) {
            v[k] = cls(text[i + size_t(k)]);
            if (v[k] < 0) {
                std::free(buf);
                return CSP_ERR_TEXT;
            }
        }
        uint32_t w = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        buf[len++] = uint8_t(w >> 16);
        buf[len++] = uint8_t(w >> 8);
        buf[len++] = uint8_t(w);
    }
    out->data = buf;
    out->length = int32_t(len >= e ? len - e : 0);
    return 0;
}

int CSP_DER2PEM(const CspBuffer *der, int type, char **out) {
    return csp::guard(CSP_ERR_PEM_TYPE, [&]() -> int {
        *out = nullptr;
        std::string text;
        int rc = bar_form(der, type, text);
        if (rc != 0) return rc;
        return hand_out(text, der->length, out);
    });
}

int CSP_DER2PEMToFile(const CspBuffer *der, int type, char **out) {
    return csp::guard(CSP_ERR_PEM_TYPE, [&]() -> int {
        *out = nullptr;
        std::string bar;
        int rc = bar_form(der, type, bar);
        if (rc != 0) return rc;
        std::string text;
        for (char c : bar) {
            if (c == '|') text += "\r\n";
            else text += c;
        }
        return hand_out(text, der->length, out);
    });
}

int CSP_PEM2DER(const char *pem, CspBuffer *out) {
    out->data = nullptr;
    out->length = 0;
    if (!pem || !*pem || !std::strstr(pem, kHeadStart) || !std::strstr(pem, kFootStart)) return CSP_ERR_TEXT;
    if (const char *bar = std::strchr(pem, '|')) {
        if (size_t(bar - pem) > kMaxFirstLine) return CSP_ERR_PEM_FIRST_LINE;
        return S_PEM2DERFromReg(pem, out);
    }
    const char *nl = std::strchr(pem, '\n');
    if (!nl) nl = std::strchr(pem, '\r');
    if (nl) {
        if (size_t(nl - pem) > kMaxFirstLine) return CSP_ERR_PEM_FIRST_LINE;
        return S_PEM2DERFromFile(pem, out);
    }
    return S_PEM2DERKSign(pem, out);
}

int S_PEM2DERFromFile(const char *pem, CspBuffer *out) {
    return csp::guard(CSP_ERR_PEM_LINES, [&]() -> int {
        out->data = nullptr;
        out->length = 0;
        if (!pem || !starts_with(pem, kHeadStart)) return CSP_ERR_PEM_LINES;
        char end = std::strchr(pem, '\n') ? '\n' : '\r';
        const char *first = std::strchr(pem, end);
        if (!first) return CSP_ERR_PEM_LINES;
        std::string b64;
        if (!collect(first + 1, end, b64)) return CSP_ERR_PEM_LINES;
        return CSP_Base64Decode(b64.c_str(), out);
    });
}

int S_PEM2DERFromReg(const char *pem, CspBuffer *out) {
    return csp::guard(CSP_ERR_PEM_BARS, [&]() -> int {
        out->data = nullptr;
        out->length = 0;
        if (!pem || !starts_with(pem, kHeadStart)) return CSP_ERR_PEM_BARS;
        const char *first = std::strchr(pem, '|');
        if (!first) return CSP_ERR_PEM_BARS;
        std::string b64;
        if (!collect(first + 1, '|', b64)) return CSP_ERR_PEM_BARS;
        return CSP_Base64Decode(b64.c_str(), out);
    });
}

int S_PEM2DERKSign(const char *pem, CspBuffer *out) {
    return csp::guard(CSP_ERR_PEM_ONE_LINE, [&]() -> int {
        out->data = nullptr;
        out->length = 0;
        if (!pem) return CSP_ERR_PEM_ONE_LINE;
        for (int type : {1, 2}) {
            std::string head = std::string("-----BEGIN ") + kLabels[type] + "-----";
            if (!starts_with(pem, head.c_str())) continue;
            const char *rest = pem + head.size();
            const char *foot = std::strstr(rest, kFootStart);
            if (!foot) return CSP_ERR_PEM_ONE_LINE;
            std::string bar = head + "|" + std::string(rest, size_t(foot - rest)) + "|" + foot;
            return S_PEM2DERFromReg(bar.c_str(), out);
        }
        return CSP_ERR_PEM_ONE_LINE;
    });
}

int S_PemPipe2Enter(const char *text, int len, char *out) {
    int o = 0;
    for (int i = 0; i < len; i++) {
        if (text[i] == '|') {
            out[o++] = '\r';
            out[o++] = '\n';
        } else {
            out[o++] = text[i];
        }
    }
    out[o] = 0;
    return 0;
}

int CSP_Pipe2Enter(const char *text, char *out) { return S_PemPipe2Enter(text, int(std::strlen(text)), out); }

}  // extern "C"
