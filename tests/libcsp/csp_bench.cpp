// Throughput of AES-128-CBC, SHA-256 and SEED-CBC over 8 KiB buffers, with
// `openssl speed` measured in the same run for the ratio (openssl uses its
// assembly and AES-NI/SHA extensions where the processor has them).
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "csp.h"

namespace {

constexpr size_t kBuf = 8192;

void BM_Aes128Cbc(benchmark::State &st) {
    std::vector<uint8_t> in(kBuf, 1), out(kBuf);
    uint8_t key[16] = {1, 2, 3}, iv[16] = {};
    S_AES_KEY ks;
    S_AES_SET_Encrypt_Key(key, 128, &ks);
    for (auto _ : st) {
        S_AES_CBC_Encrypt(in.data(), out.data(), kBuf, &ks, iv);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kBuf));
}
BENCHMARK(BM_Aes128Cbc);

void BM_Sha256(benchmark::State &st) {
    std::vector<uint8_t> in(kBuf, 1);
    uint8_t out[32];
    for (auto _ : st) {
        S_SHA256(out, in.data(), kBuf);
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kBuf));
}
BENCHMARK(BM_Sha256);

void BM_SeedCbc(benchmark::State &st) {
    std::vector<uint8_t> in(kBuf, 1), out(kBuf);
    uint8_t key[16] = {1, 2, 3}, iv[16] = {};
    S_SEED_KEY_SCHEDULE ks;
    S_SEED_KeySchedule(&ks, key);
    for (auto _ : st) {
        S_SEED_CBC_Encrypt(in.data(), out.data(), &ks, kBuf, iv);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kBuf));
}
BENCHMARK(BM_SeedCbc);

class Recorder : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> bps;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) bps[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Bytes per second of one `openssl speed` algorithm at 8192-byte blocks
// (its table reports thousands of bytes per second); 0 when unavailable.
double openssl_speed(const char *alg) {
    std::string cmd = std::string("openssl speed -provider legacy -provider default -seconds 1 -bytes 8192 ") +
                      "-evp " + alg + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[512];
    double v = 0;
    std::string want(alg);
    for (auto &ch : want) ch = char(toupper(ch));
    while (fgets(line, sizeof line, p)) {
        // Result line: the algorithm's name (any case) and "<n>k".
        std::string s(line), up = s;
        for (auto &ch : up) ch = char(toupper(ch));
        if (up.compare(0, want.size(), want) != 0) continue;
        double x = 0;
        if (sscanf(s.c_str() + want.size(), " %lfk", &x) == 1) v = x * 1000.0;
    }
    pclose(p);
    return v;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    struct Pair {
        const char *ours, *alg;
    } pairs[] = {{"BM_Aes128Cbc", "aes-128-cbc"}, {"BM_Sha256", "sha256"}, {"BM_SeedCbc", "seed-cbc"}};
    std::printf("\n%-14s %14s %14s %8s\n", "algorithm", "libcsp MB/s", "openssl MB/s", "ratio");
    for (const auto &p : pairs) {
        double ours = rec.bps[p.ours], theirs = openssl_speed(p.alg);
        std::printf("%-14s %14.1f %14.1f %8.3f\n", p.alg, ours / 1e6, theirs / 1e6, theirs > 0 ? ours / theirs : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
