#include "PeerProcess.h"
#include "Platform/SocketError.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Support/LockProbe.h"
#include "Support/ReturnsWatched.h"
#include "Support/TestsPath.h"
#include "TestServer.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace vantle::WebSocketServerTests {
namespace {

using namespace std::chrono_literals;
using Opcode = WebSocketCodec::Opcode;
using Frame = WebSocketCodec::Frame;

const std::string fixtures = test::testsPath("fixtures/transport/");

// Echoes every message back; "/small" takes only small messages.
void echo(const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
    auto socket = WebSocket::accept(connection, request);
    if (!socket) {
        return;
    }
    if (request.path == "/small") {
        socket->limitMessages(65536);
    }
    while (auto message = socket->receive()) {
        socket->send(*message);
    }
}

std::string upgradeRequest(const std::string& extraHeaders = "") {
    return "GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extraHeaders + "\r\n";
}

// A hand-made client: raw frames out, frames in as they come.
struct RawClient {
    explicit RawClient(std::uint16_t port) : socket(Socket::connect("127.0.0.1", port)) {
        socket->write(upgradeRequest());
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos && socket->waitReadable(30)) {
            head += socket->read(65536).value_or("");
        }
        std::size_t end = head.find("\r\n\r\n");
        EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << head;
        EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
        reader.append(head.substr(end + 4));
    }

    void send(Opcode opcode, std::string_view payload, bool fin = true) {
        socket->write(WebSocketCodec::encode(opcode, payload, fin, WebSocketCodec::Mask{1, 2, 3, 4}));
    }

    // The next frame; nothing once the server has ended the connection.
    std::optional<Frame> next() {
        while (true) {
            if (auto frame = reader.next()) {
                return frame;
            }
            std::optional<std::string> bytes;
            try {
                bytes = socket->waitReadable(30) ? socket->read(65536) : std::nullopt;
            } catch (const SocketError&) {
            }
            if (!bytes) {
                return std::nullopt;
            }
            reader.append(*bytes);
        }
    }

    std::shared_ptr<Socket> socket;
    WebSocketFrameReader reader;
};

} // namespace

TEST(WebSocketServer, AcceptsOnlyUpgradeRequests) {
    TestServer server(echo);
    const std::string notUpgrade = "400 Bad Request";
    struct Case {
        std::string request;
        bool upgrades;
    };
    const Case cases[] = {
        {upgradeRequest(), true},
        {"GET /echo HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         true},
        {"POST /echo HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         false},
        {"GET /echo HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n"
         "Sec-WebSocket-Version: 8\r\n\r\n",
         false},
        {"GET /echo HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key:\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         false},
        {"GET /echo HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Key: k\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         false},
    };
    for (const Case& c : cases) {
        auto socket = Socket::connect("127.0.0.1", server.port);
        socket->write(c.request);
        ASSERT_TRUE(socket->waitReadable(30));
        std::string reply = socket->read(65536).value_or("");
        if (c.upgrades) {
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                          "Connection: Upgrade\r\nSec-WebSocket-Accept: "))
                << reply;
        } else {
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
            EXPECT_TRUE(reply.ends_with("\r\n\r\nWebSocket 업그레이드 요청이 아니에요")) << reply;
        }
    }
}

TEST(WebSocketServer, TalksWithAStrictClient) {
    TestServer server(echo);
    auto result = PeerProcess::run({"/usr/bin/python3", fixtures + "ws_client.py", std::to_string(server.port)});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "text True\nbinary True\nfragmented True\npong True\nclose 4001\n"
                             "small True\noversized closed\n");
}

TEST(WebSocketServer, ReassemblesFragmentsAndAnswersControlFrames) {
    TestServer server(echo);
    RawClient client(server.port);
    client.send(Opcode::continuation, "stray"); // nothing started: ignored
    client.send(Opcode::text, "frag", false);
    client.send(Opcode::ping, "mid");
    client.send(Opcode::continuation, "men", false);
    client.send(Opcode::continuation, "ted");
    EXPECT_EQ(client.next(), (Frame{Opcode::pong, true, "mid"}));
    EXPECT_EQ(client.next(), (Frame{Opcode::text, true, "fragmented"}));

    client.send(Opcode::binary, "dropped", false);
    client.send(Opcode::text, "whole");
    client.send(Opcode::continuation, "after");
    client.send(Opcode::text, "\xFF ok");
    EXPECT_EQ(client.next(), (Frame{Opcode::text, true, "whole"}));
    EXPECT_EQ(client.next(), (Frame{Opcode::text, true, "\xEF\xBF\xBD ok"})); // repaired to U+FFFD

    client.send(Opcode::close, "\x03\xE8going away");
    EXPECT_EQ(client.next(), (Frame{Opcode::close, true, "\x03\xE8"}));
    EXPECT_EQ(client.next(), std::nullopt);
}

TEST(WebSocketServer, EndsConnectionsWithOversizedMessagesOrBrokenFrames) {
    TestServer server(echo);
    {
        RawClient client(server.port);
        client.send(Opcode::binary, std::string(WebSocketCodec::maxPayload, 'x'), false);
        client.send(Opcode::continuation, "y");
        EXPECT_EQ(client.next(), std::nullopt);
    }
    {
        RawClient client(server.port);
        client.socket->write(std::string("\x83\x00", 2)); // opcode 3
        EXPECT_EQ(client.next(), std::nullopt);
    }
}

TEST(WebSocketServer, EndsAConnectionThatMissesItsReceiveDeadline) {
    std::promise<std::pair<std::optional<WebSocket::Message>, std::optional<WebSocket::Message>>> received;
    TestServer server([&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
        auto socket = WebSocket::accept(connection, request);
        // The first message comes in time however busy the machine; the second misses a short deadline.
        socket->setReceiveDeadline(WebSocket::Clock::now() + 30s);
        auto first = socket->receive();
        socket->setReceiveDeadline(WebSocket::Clock::now() + 300ms);
        auto second = socket->receive();
        received.set_value({first, second});
    });
    RawClient client(server.port);
    client.send(Opcode::text, "in time");
    client.send(Opcode::text, "half", false); // the rest never comes
    auto [first, second] = received.get_future().get();
    EXPECT_EQ(first, WebSocket::Message::text("in time"));
    EXPECT_EQ(second, std::nullopt);
    EXPECT_EQ(client.next(), std::nullopt);
}

TEST(WebSocketServer, DropsAPeerThatStopsReadingWhileOthersCarryOn) {
    std::promise<std::chrono::milliseconds> stalled;
    TestServer server([&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
        if (request.path != "/flood") {
            return echo(connection, request);
        }
        auto socket = WebSocket::accept(connection, request, {.sendTimeout = 1s, .maxQueuedBytes = 64 << 20});
        std::string chunk(65536, 'f');
        auto slowestSend = 0ms;
        for (int i = 0; i < 2000 && !socket->isClosed(); ++i) { // at most 128 MiB
            auto start = std::chrono::steady_clock::now();
            socket->sendBinary(chunk);
            slowestSend = std::max(slowestSend, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start));
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_TRUE(socket->isClosed());
        stalled.set_value(slowestSend);
    });
    PeerProcess neverReads({"socat", "-u", "-", "TCP:127.0.0.1:" + std::to_string(server.port)});
    neverReads.write("GET /flood HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    RawClient other(server.port);
    auto dropped = stalled.get_future();
    int echoes = 0;
    while (dropped.wait_for(0ms) != std::future_status::ready && echoes < 10000) {
        other.send(Opcode::text, "still here");
        ASSERT_EQ(other.next(), (Frame{Opcode::text, true, "still here"}));
        ++echoes;
    }
    ASSERT_EQ(dropped.wait_for(10s), std::future_status::ready);
    EXPECT_LT(dropped.get(), 500ms); // the sender itself never waited out the time limit
    EXPECT_GT(echoes, 0);
}

// A stranger that pings and never reads may leave a few pongs unread, not a device's backlog. Small
// socket buffers on both ends keep what the kernels hold far below what the pings ask for.
TEST(WebSocketServer, APeerThatLeavesMoreThanItsQueueLimitUnreadIsLetGo) {
    const std::string ping =
        WebSocketCodec::encode(Opcode::ping, std::string(60 * 1024, 'p'), true, WebSocketCodec::Mask{1, 2, 3, 4});
    const std::string done = WebSocketCodec::encode(Opcode::text, "done", true, WebSocketCodec::Mask{1, 2, 3, 4});
    for (const bool lifted : {false, true}) {
        SCOPED_TRACE(lifted ? "limit lifted" : "limited");
        auto listener = Socket::listen("127.0.0.1", 0, 1);
        auto client = Socket::connect("127.0.0.1", listener->localPort());
        auto accepted = listener->accept();
        const int small = 64 * 1024;
        ::setsockopt(descriptorOf(client->handle()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(descriptorOf(accepted->handle()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        client->setSendTimeout(5s);
        auto server = std::make_shared<WebSocket>(accepted, false, "",
                                                  WebSocket::SendLimits{.sendTimeout = 60s, .maxQueuedBytes = 64 << 20});
        server->limitQueue(16 * 1024);
        if (lifted) {
            server->limitQueue(std::nullopt);
        }
        std::promise<void> allRead;
        std::thread reading([&] {
            while (auto message = server->receive()) {
                if (message->data == "done") {
                    allRead.set_value();
                }
            }
        });
        try {
            for (int i = 0; i < 100 && !server->isClosed(); ++i) { // 6 MB of pongs asked for
                client->write(ping);
            }
            client->write(done);
        } catch (const SocketError&) {
            // The server has let go.
        }
        if (lifted) {
            EXPECT_EQ(allRead.get_future().wait_for(30s), std::future_status::ready);
            EXPECT_FALSE(server->isClosed());
        } else {
            for (int i = 0; i < 3000 && !server->isClosed(); ++i) {
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_TRUE(server->isClosed());
        }
        client->close();
        client.reset(); // the server's writes fail at once
        server->close();
        reading.join();
    }
}

} // namespace vantle::WebSocketServerTests

namespace vantle::WebSocketServerTests {
namespace {

// A server-side connection over loopback and the raw socket of its peer, both with small buffers so that
// what the peer leaves unread stays in the server's queue.
struct LoopbackPair {
    explicit LoopbackPair(WebSocket::SendLimits limits = {}) {
        auto listener = Socket::listen("127.0.0.1", 0, 1);
        peer = Socket::connect("127.0.0.1", listener->localPort());
        auto accepted = listener->accept();
        const int small = 16 * 1024;
        ::setsockopt(descriptorOf(peer->handle()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(descriptorOf(accepted->handle()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        server = std::make_shared<WebSocket>(accepted, false, "", limits);
    }

    void send(Opcode opcode, std::string_view payload) {
        peer->write(WebSocketCodec::encode(opcode, payload, true, WebSocketCodec::Mask{1, 2, 3, 4}));
    }

    std::shared_ptr<Socket> peer;
    std::shared_ptr<WebSocket> server;
};

// Frames of 256 KiB that several connections send, as a terminal's output goes to every device: 6 MiB,
// past the threshold of a burst.
std::vector<WebSocketWriter::Shared> burstFrames() {
    std::vector<WebSocketWriter::Shared> frames;
    for (int i = 0; i < 24; ++i)
        frames.push_back(std::make_shared<const std::string>(256 * 1024, static_cast<char>('a' + i)));
    return frames;
}

// What a return of the heap's memory must find: every frame of the burst freed, and the lock of every
// connection's writer free.
class AtReturn {
public:
    explicit AtReturn(const std::vector<WebSocketWriter::Shared>& frames,
                      std::vector<std::shared_ptr<WebSocket>> servers)
        : frames_(frames.begin(), frames.end()), servers_(std::move(servers)) {}

    void look() {
        const bool freed = std::ranges::all_of(frames_, [](const auto& frame) { return frame.expired(); });
        framesFreed_ = framesFreed_ && freed;
        for (const std::shared_ptr<WebSocket>& server : servers_) {
            const bool free = probe_.free([server] { (void)server->end(); });
            writersFree_ = writersFree_ && free;
        }
    }
    bool framesFreed() const { return framesFreed_; }
    bool writersFree() const { return writersFree_; }

private:
    const std::vector<std::weak_ptr<const std::string>> frames_;
    const std::vector<std::shared_ptr<WebSocket>> servers_;
    test::LockProbe probe_;
    std::atomic<bool> framesFreed_ = true;
    std::atomic<bool> writersFree_ = true;
};

// The frames the peer reads, up to `count` of them, until the connection ends.
std::vector<Frame> framesRead(Socket& peer, std::size_t count) {
    WebSocketFrameReader reader;
    std::vector<Frame> frames;
    while (frames.size() < count) {
        if (auto frame = reader.next()) {
            frames.push_back(std::move(*frame));
            continue;
        }
        std::optional<std::string> bytes = peer.waitReadable(30) ? peer.read(65536) : std::nullopt;
        if (!bytes)
            break;
        reader.append(*bytes);
    }
    return frames;
}

// The ids of this process's threads, which Linux lists under /proc: an id not among those seen before is a
// thread started since, however many others ended meanwhile.
std::set<std::string> threadIDs() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

bool threadStartedSince(const std::set<std::string>& before) {
    return !std::ranges::includes(before, threadIDs());
}

} // namespace

// A peer that takes its few messages as they come, as a tab refused after its first message does, costs no
// thread: they go out from their sender, and ending the connection closes it there. The first message that
// the system does not take whole starts the writer's thread, and the messages after it follow it in order.
TEST(WebSocketServer, WritesOnAThreadOfItsOwnOnlyWhatCannotGoOutAtOnce) {
    const std::set<std::string> before = threadIDs();
    {
        LoopbackPair refused;
        refused.server->sendText("error");
        refused.server->close();
        EXPECT_EQ(framesRead(*refused.peer, 2), (std::vector<Frame>{{Opcode::text, true, "error"}}));
    }
    LoopbackPair pair;
    pair.server->sendText("hello");
    EXPECT_EQ(framesRead(*pair.peer, 1), (std::vector<Frame>{{Opcode::text, true, "hello"}}));
    EXPECT_FALSE(threadStartedSince(before));

    const std::string large(1 << 20, 'l'); // far more than the small buffers take
    pair.server->sendText(large);
    pair.server->sendText("after");
    EXPECT_TRUE(threadStartedSince(before));
    pair.server->close();
    EXPECT_EQ(framesRead(*pair.peer, 3),
              (std::vector<Frame>{{Opcode::text, true, large}, {Opcode::text, true, "after"}}));
}

// A peer busy with a flood of output gets each message as soon as the output frame it is reading is done:
// messages overtake bulk output that has not begun, and bulk output keeps its own order.
TEST(WebSocketServer, MessagesOvertakeQueuedBulkOutput) {
    LoopbackPair pair;
    std::mutex lock;
    std::vector<int> written;
    constexpr int bulkFrames = 8;
    for (int i = 0; i < bulkFrames; ++i) {
        pair.server->sendBulk(std::string(256 * 1024, static_cast<char>('a' + i)), [&, i] {
            std::lock_guard guard(lock);
            written.push_back(i);
        });
    }
    pair.server->sendText("state");

    WebSocketFrameReader reader;
    std::vector<Frame> frames;
    while (frames.size() < bulkFrames + 1) {
        if (auto frame = reader.next()) {
            frames.push_back(std::move(*frame));
            continue;
        }
        ASSERT_TRUE(pair.peer->waitReadable(30));
        reader.append(pair.peer->read(65536).value_or(""));
    }
    const auto text = std::ranges::find(frames, Opcode::text, &Frame::opcode);
    ASSERT_NE(text, frames.end());
    EXPECT_EQ(text->payload, "state");
    // The buffers hold less than one output frame, so at most the first had begun.
    EXPECT_LE(text - frames.begin(), 1);
    frames.erase(text);
    for (int i = 0; i < bulkFrames; ++i)
        EXPECT_EQ(frames[i].payload, std::string(256 * 1024, static_cast<char>('a' + i)));
    pair.server->close();
    EXPECT_EQ(pair.peer->waitReadable(30) ? pair.peer->read(1) : std::string("timeout"), std::nullopt);
    std::lock_guard guard(lock);
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Bulk output withdrawn while it waits never goes out, and its `written` never runs. A frame already being
// written is finished, and the output of other streams, and output sent with none, keeps its place.
TEST(WebSocketServer, WithdrawnBulkOutputNeverGoesOut) {
    LoopbackPair pair;
    std::mutex lock;
    std::vector<std::string> sent, written;
    const auto send = [&](WebSocket::Stream stream, int frame) {
        const std::string payload =
            std::to_string(stream) + std::string(256 * 1024, static_cast<char>('a' + frame));
        sent.push_back(payload);
        pair.server->sendBulk(
            payload,
            [&, payload] {
                std::lock_guard guard(lock);
                written.push_back(payload);
            },
            stream);
    };
    for (int frame = 0; frame < 8; ++frame) {
        send(1, frame);
        send(2, frame);
    }
    send(0, 0);
    const std::size_t withdrawn = pair.server->withdrawBulk(1);
    EXPECT_EQ(pair.server->withdrawBulk(0), 0u);
    // The buffers hold less than one frame, so at most the first had begun.
    EXPECT_GE(withdrawn, 7u);
    // Stream 1 keeps only its first frames, those that had begun.
    std::erase_if(sent, [&](const std::string& payload) {
        return payload[0] == '1' && static_cast<std::size_t>(payload[1] - 'a') >= 8 - withdrawn;
    });

    WebSocketFrameReader reader;
    std::vector<std::string> received;
    while (received.size() < sent.size()) {
        if (auto frame = reader.next()) {
            received.push_back(std::move(frame->payload));
            continue;
        }
        ASSERT_TRUE(pair.peer->waitReadable(30));
        reader.append(pair.peer->read(65536).value_or(""));
    }
    EXPECT_EQ(received, sent);
    pair.server->close();
    EXPECT_EQ(pair.peer->waitReadable(30) ? pair.peer->read(1) : std::string("timeout"), std::nullopt);
    std::lock_guard guard(lock);
    EXPECT_EQ(written, sent);
}

// A peer that left several MiB queued for it and then read them all has its queue's storage and the heap's
// memory given back, once, after the last frame was freed and outside the writer's lock (WebSocketWriter);
// what is sent afterwards goes out as before, messages ahead of output.
TEST(WebSocketServer, CarriesOnAfterABurstHasGoneOut) {
    LoopbackPair pair;
    std::vector<WebSocketWriter::Shared> sent = burstFrames();
    AtReturn atReturn(sent, {pair.server});
    test::ReturnsWatched returns([&] { atReturn.look(); });
    WebSocketFrameReader reader;
    const auto receive = [&](std::size_t count) {
        std::vector<Frame> frames;
        while (frames.size() < count) {
            if (auto frame = reader.next()) {
                frames.push_back(std::move(*frame));
                continue;
            }
            if (!pair.peer->waitReadable(30))
                break;
            reader.append(pair.peer->read(65536).value_or(""));
        }
        return frames;
    };
    std::atomic<int> written = 0;
    for (WebSocketWriter::Shared& frame : sent)
        pair.server->sendBulk(std::move(frame), [&] { ++written; });
    const std::vector<Frame> burst = receive(sent.size());
    ASSERT_EQ(burst.size(), sent.size());
    for (std::size_t i = 0; i < burst.size(); ++i)
        EXPECT_EQ(burst[i].payload, std::string(256 * 1024, static_cast<char>('a' + i)));
    EXPECT_TRUE(returns.await(1));

    pair.server->sendBulk(std::string(256 * 1024, 'z'), nullptr);
    pair.server->sendBulk(std::string(256 * 1024, 'y'), nullptr);
    pair.server->sendText("after");
    std::vector<Frame> after = receive(3);
    ASSERT_EQ(after.size(), 3u);
    // The first output frame may have begun before the message came.
    const auto text = std::ranges::find(after, Opcode::text, &Frame::opcode);
    ASSERT_NE(text, after.end());
    EXPECT_LE(text - after.begin(), 1);
    EXPECT_EQ(text->payload, "after");
    after.erase(text);
    EXPECT_EQ(after[0].payload, std::string(256 * 1024, 'z'));
    EXPECT_EQ(after[1].payload, std::string(256 * 1024, 'y'));
    pair.server->close();
    EXPECT_EQ(pair.peer->waitReadable(30) ? pair.peer->read(1) : std::string("timeout"), std::nullopt);
    EXPECT_EQ(written, static_cast<int>(burst.size()));
    EXPECT_EQ(returns.returned(), 1); // what came after the burst was no burst
    EXPECT_TRUE(atReturn.framesFreed());
    EXPECT_TRUE(atReturn.writersFree());
}

// Devices that were each sent several MiB of the same output and end together, however they end, give the
// heap's memory back once, after the last of them has freed every frame, the one it was writing included,
// and outside their writers' locks.
TEST(WebSocketServer, DevicesEndingABurstTogetherReturnMemoryOnce) {
    struct Case {
        const char* name;
        std::function<void(LoopbackPair&)> end;
    };
    const Case cases[] = {
        // Gone with output unread: the system resets the connection under the writer.
        {"the peers leave", [](LoopbackPair& pair) { pair.peer.reset(); }},
        // Ended on the sender's thread while the writer is busy with a frame the peer does not take.
        {"the peers fall too far behind",
         [](LoopbackPair& pair) {
             pair.server->sendText(std::string(600, 'm'));
             pair.server->sendText(std::string(600, 'm'));
         }},
    };
    for (const Case& ending : cases) {
        SCOPED_TRACE(ending.name);
        std::vector<std::unique_ptr<LoopbackPair>> pairs;
        std::vector<std::shared_ptr<WebSocket>> servers;
        for (int i = 0; i < 3; ++i) {
            pairs.push_back(std::make_unique<LoopbackPair>(
                WebSocket::SendLimits{.sendTimeout = 120s, .maxQueuedBytes = 1024}));
            servers.push_back(pairs.back()->server);
        }
        std::vector<WebSocketWriter::Shared> frames = burstFrames();
        AtReturn atReturn(frames, servers);
        test::ReturnsWatched returns([&] { atReturn.look(); });
        for (const std::shared_ptr<WebSocket>& server : servers)
            for (const WebSocketWriter::Shared& frame : frames)
                server->sendBulk(frame, nullptr);
        frames.clear();
        for (const std::unique_ptr<LoopbackPair>& pair : pairs)
            ending.end(*pair);
        EXPECT_TRUE(returns.await(1));
        // Every writer lets go of all it holds before it tells how it ended: no return of its own can follow.
        for (const std::shared_ptr<WebSocket>& server : servers)
            EXPECT_TRUE(server->end().has_value());
        EXPECT_EQ(returns.returned(), 1);
        EXPECT_TRUE(atReturn.framesFreed());
        EXPECT_TRUE(atReturn.writersFree());
    }
}

// Output withdrawn by a sender under a lock of its own (a terminal's, dropping what is queued for its
// devices) ends a burst there; the memory goes back once that lock is left, and the writer's too.
TEST(WebSocketServer, WithdrawnOutputReturnsMemoryOutsideTheSendersLock) {
    LoopbackPair pair;
    std::vector<WebSocketWriter::Shared> frames = burstFrames();
    AtReturn atReturn(frames, {pair.server});
    std::mutex sendersLock;
    test::LockProbe probe;
    std::atomic<bool> sendersLockFree = true;
    test::ReturnsWatched returns([&] {
        atReturn.look();
        const bool free = probe.free([&] { std::lock_guard guard(sendersLock); });
        sendersLockFree = sendersLockFree && free;
    });
    // While the writer tells the sender of a frame gone out, it holds none: what waits behind it can all
    // be withdrawn, ending the burst.
    std::promise<void> told;
    std::promise<void> answered;
    const WebSocket::Stream stream = 7;
    pair.server->sendBulk(
        "first",
        [&] {
            told.set_value();
            answered.get_future().wait();
        },
        stream);
    for (const WebSocketWriter::Shared& frame : frames)
        pair.server->sendBulk(frame, nullptr, stream);
    frames.clear();
    ASSERT_EQ(told.get_future().wait_for(30s), std::future_status::ready);
    {
        std::lock_guard guard(sendersLock);
        EXPECT_EQ(pair.server->withdrawBulk(stream), 24u);
    }
    answered.set_value();
    EXPECT_TRUE(returns.await(1));
    EXPECT_TRUE(atReturn.framesFreed());
    EXPECT_TRUE(atReturn.writersFree());
    EXPECT_TRUE(sendersLockFree);
    pair.server->close();
    EXPECT_EQ(pair.peer->waitReadable(30) ? pair.peer->read(65536) : std::string("timeout"),
              WebSocketCodec::encode(Opcode::binary, "first", true));
    EXPECT_EQ(pair.peer->waitReadable(30) ? pair.peer->read(1) : std::string("timeout"), std::nullopt);
    EXPECT_EQ(returns.returned(), 1);
}

// The connection's owner learns why it ended: whether the peer left or this side let it go, and for what.
TEST(WebSocketServer, TellsWhyTheConnectionEnded) {
    using End = WebSocket::End;
    struct Case {
        const char* name;
        std::function<void(LoopbackPair&)> act;
        End end;
    };
    const std::string unreadMessage(64 * 1024, 'm');
    const std::vector<Case> cases{
        {"peer left", [](LoopbackPair& pair) { pair.peer->close(); }, End::peerLeft},
        {"peer sent close", [](LoopbackPair& pair) { pair.send(Opcode::close, "\x03\xE8"); }, End::peerLeft},
        {"closed here", [](LoopbackPair& pair) { pair.server->close(); }, End::closedHere},
        {"deadline", [](LoopbackPair& pair) { pair.server->setReceiveDeadline(WebSocket::Clock::now() + 100ms); },
         End::deadlineMissed},
        {"oversized",
         [](LoopbackPair& pair) {
             pair.server->limitMessages(10);
             pair.send(Opcode::text, "eleven byte");
         },
         End::oversized},
        {"malformed", [](LoopbackPair& pair) { pair.peer->write(std::string("\x83\x00", 2)); }, End::malformed},
        {"stalled",
         [](LoopbackPair& pair) { pair.server->sendBulk(std::string(4 << 20, 'o'), nullptr); },
         End::stalled},
        {"overflowed",
         [&](LoopbackPair& pair) {
             pair.server->limitQueue(128 * 1024);
             for (int i = 0; i < 8; ++i)
                 pair.server->sendText(unreadMessage);
         },
         End::overflowed},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Short enough for the stalled case to end soon; the peers that read never come near it.
        LoopbackPair pair({.sendTimeout = 300ms});
        EXPECT_EQ(pair.server->end(), std::nullopt);
        test.act(pair);
        EXPECT_EQ(pair.server->receive(), std::nullopt);
        EXPECT_EQ(pair.server->end(), test.end);
        EXPECT_TRUE(pair.server->isClosed());
    }
}

} // namespace vantle::WebSocketServerTests
