#pragma once

#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServerOwner.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vantle {

// An HTTP server's owner made of functions, for tests about what the server does with each answer.
// Without `admit` every body up to the parser's limit is read, unproven; without `atOnce` no answer is
// at hand and every request is served on its thread. Routes are not used.
struct TestOwner : HTTPServerOwner {
    using Serve = std::function<void(const std::shared_ptr<HTTPConnection>&, const HTTPServerRequest&)>;
    using Admit = std::function<RequestAdmission(const HTTPServerRequest&, const std::optional<std::string>&)>;
    using AnswerAtOnce = std::function<std::optional<HTTPServerResponse>(const HTTPServerRequest&)>;

    explicit TestOwner(Serve serve, Admit admit = nullptr, AnswerAtOnce atOnce = nullptr)
        : serving(std::move(serve)), admitting(std::move(admit)), atOnce(std::move(atOnce)) {}

    RequestAdmission admit(const HTTPServerRequest& head, const std::optional<std::string>& peerAddress) override {
        return admitting ? admitting(head, peerAddress) : RequestAdmission{};
    }
    std::optional<HTTPServerResponse> answerAtOnce(const HTTPServerRequest& request, int) override {
        return atOnce ? atOnce(request) : std::nullopt;
    }
    void serve(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request, int) override {
        serving(connection, request);
    }

    const Serve serving;
    const Admit admitting;
    const AnswerAtOnce atOnce;
};

} // namespace vantle
