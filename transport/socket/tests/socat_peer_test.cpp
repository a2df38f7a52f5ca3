// A listener on the transport's server interface exchanges datagrams and
// streams with socat over ip.udp, ip.tcp, ip6.udp and ip6.tcp on loopback,
// and sees socat's own address on every event.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "qtr/qtr.h"
#include "qtest/free_port.h"

using namespace std::chrono_literals;

namespace {

std::string run(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    return output;
}

struct Case {
    const char *protseq;
    uint16_t code;
    const char *socat_address;      // printf format with the server's port
    const char *host;               // the peer's host in the transport's text
    int family;
    int type;
};

class ServerFixture {
public:
    explicit ServerFixture(const Case &c) : case_(c)
    {
        EXPECT_EQ(0u, QTR1_ServerNew(&server_, 4096, 0, 8, 0));
        uint8_t address[128];
        uint32_t length = sizeof address;
        EXPECT_EQ(0u, QTR1_ServerBind(server_, loopback_interface(c.code), 0, &context_, address, &length));
        EXPECT_EQ(0u, QTR1_ExtractEndpoint(address, length, &port_));
        char text[128];
        uint32_t text_length = sizeof text;
        uint32_t endpoint = 0;
        EXPECT_EQ(0u, QTR1_AddressToString(address, length, text, &text_length, &endpoint));
        EXPECT_NE(nullptr, std::strstr(text, c.host)) << "bound on loopback only: " << text;
    }
    ~ServerFixture() { QTR1_ServerDelete(server_); }
    ServerFixture(const ServerFixture &) = delete;
    ServerFixture &operator=(const ServerFixture &) = delete;

    uint32_t port() const { return port_; }

    // Serves until a datagram or stream data arrived and was answered, and
    // (for streams) the peer closed. Returns what the peer sent.
    std::string serve(uint16_t peer_port)
    {
        std::string received;
        bool closed = false;
        const bool stream = case_.type == SOCK_STREAM;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && !(received.size() && (!stream || closed))) {
            uint32_t count = 0;
            QTR1_event_t *events = nullptr;
            QTR1_stc_t status = QTR1_ServerListen(server_, 0, &count, &events, 2);
            if (status != 0) {
                ADD_FAILURE() << "listen failed: " << std::hex << status;
                break;
            }
            for (uint32_t i = 0; i < count; ++i) {
                QTR1_event_t &event = events[i];
                if (event.kind == QTR1_EVENT_RECEIVE || event.kind == QTR1_EVENT_ACCEPT) {
                    EXPECT_EQ(&context_, event.binding_context);
                    check_peer(event.circuit, peer_port);
                }
                if (event.kind == QTR1_EVENT_RECEIVE) {
                    auto *buffer = static_cast<QTR1_buffer_t *>(event.buffer);
                    std::string data(reinterpret_cast<char *>(buffer->data), buffer->length);
                    received += data;
                    std::string reply = "echo:" + data;
                    EXPECT_EQ(0u, QTR1_Send(event.circuit, reply.data(), static_cast<uint32_t>(reply.size())));
                }
                if (event.kind == QTR1_EVENT_ACCEPTCLOSED || event.kind == QTR1_EVENT_CLOSED) closed = true;
            }
        }
        return received;
    }

private:
    // The protocol sequence with the interface index of its loopback
    // interface (the only one the settings of this test offer), so that
    // the binding takes loopback rather than the wildcard address.
    static uint16_t loopback_interface(uint16_t code)
    {
        uint16_t codes[128];
        uint32_t count = 128;
        EXPECT_EQ(0u, QTR1_EnumInterfaces(&count, codes));
        for (uint32_t i = 0; i < count; ++i)
            if ((codes[i] & QTR1_PROTSEQ_MASK) == code) return codes[i];
        ADD_FAILURE() << "no interface for protocol sequence " << code;
        return code;
    }

    void check_peer(QTR1_ccb_t *circuit, uint16_t peer_port)
    {
        ASSERT_NE(nullptr, circuit);
        char text[128];
        uint32_t length = sizeof text;
        uint32_t endpoint = 0;
        ASSERT_EQ(0u, QTR1_AddressToString(circuit->address, circuit->address_length, text, &length, &endpoint));
        EXPECT_NE(nullptr, std::strstr(text, case_.host)) << text;
        EXPECT_EQ(peer_port, endpoint) << text;
    }

    Case case_;
    QTR1_server_t *server_ = nullptr;
    uint32_t port_ = 0;
    int context_ = 0;
};

TEST(SocatPeer, DatagramsAndStreamsOverBothFamilies)
{
    if (run("command -v socat").empty()) GTEST_SKIP() << "socat is not installed";
    const Case cases[] = {
        {"ip.udp", 0x02, "UDP4:127.0.0.1:%u", "127.0.0.1", AF_INET, SOCK_DGRAM},
        {"ip.tcp", 0x12, "TCP4:127.0.0.1:%u", "127.0.0.1", AF_INET, SOCK_STREAM},
        {"ip6.udp", 0x04, "UDP6:[::1]:%u", "::1", AF_INET6, SOCK_DGRAM},
        {"ip6.tcp", 0x14, "TCP6:[::1]:%u", "::1", AF_INET6, SOCK_STREAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protseq);
        ServerFixture server(c);
        ASSERT_NE(0u, server.port());
        uint16_t peer_port = qtest::FreeLoopbackPort(c.type, c.family);
        char target[64];
        std::snprintf(target, sizeof target, c.socat_address, server.port());
        // The input stays open a moment, so the answer comes before the close.
        std::string command = "(printf 'hello %s'; sleep 1) | timeout 15 socat -t 2 - '" + std::string(target) +
                              ",sourceport=" + std::to_string(peer_port) + "' 2>&1";
        char line[256];
        std::snprintf(line, sizeof line, command.c_str(), c.protseq);
        auto peer = std::async(std::launch::async, [line] { return run(line); });

        std::string received = server.serve(peer_port);
        EXPECT_EQ(std::string("hello ") + c.protseq, received);
        EXPECT_EQ(std::string("echo:hello ") + c.protseq, peer.get());
    }
}

} // namespace
