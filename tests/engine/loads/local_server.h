// A tiny HTTP peer on 127.0.0.1 for the client's tests: it accepts one connection, reads the
// request (up to the blank line and its Content-Length body), keeps it, sends the scripted
// reply pieces (each after an optional pause) and then closes, or holds the connection open
// for a while first. Every wait is bounded, so a test never hangs on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace loadstest {

struct ReplyPiece {
    std::string bytes;
    int pauseMs = 0;   // before the piece
};

class LocalServer {
public:
    explicit LocalServer(std::vector<ReplyPiece> reply, int holdOpenMs = 0)
        : reply_(std::move(reply)), holdOpenMs_(holdOpenMs)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        listen(listener_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The request as received (valid once the client is done).
    std::string request() const
    {
        served_.wait(false);
        return request_;
    }

private:
    static constexpr int kWaitMs = 3000;

    bool readable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    void serve()
    {
        if (readable(listener_, kWaitMs)) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd >= 0) {
                readRequest(fd);
                for (const ReplyPiece& p : reply_) {
                    if (p.pauseMs > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseMs));
                    }
                    send(fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
                }
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdOpenMs_);
                while (!stop_ && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                close(fd);
            }
        }
        served_ = true;
        served_.notify_all();
    }
    void readRequest(int fd)
    {
        char buffer[4096];
        size_t bodyStart = std::string::npos;
        size_t length = 0;
        while (readable(fd, kWaitMs)) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            request_.append(buffer, static_cast<size_t>(n));
            if (bodyStart == std::string::npos) {
                size_t end = request_.find("\r\n\r\n");
                if (end == std::string::npos) {
                    continue;
                }
                bodyStart = end + 4;
                size_t at = request_.find("Content-Length: ");
                length = at != std::string::npos && at < end ? std::strtoul(request_.c_str() + at + 16, nullptr, 10) : 0;
            }
            if (request_.size() >= bodyStart + length) {
                return;
            }
        }
    }

    std::vector<ReplyPiece> reply_;
    int holdOpenMs_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> served_{false};
    std::string request_;
};

}  // namespace loadstest
