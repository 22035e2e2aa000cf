#include "VantleNodeKit/Node/Hosting/PromptTyping.h"

#include "Core/InputEncoder.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"

namespace vantle {

PromptTyping::PromptTyping(Executor& executor) : executor(executor) {}

void PromptTyping::type(Prompt prompt) {
    queue->prompts.push_back(std::move(prompt));
    if (queue->typing)
        return;
    queue->typing = true;
    spawn(executor, typeAll(executor, queue));
}

Task<void> PromptTyping::typeAll(Executor& executor, std::shared_ptr<Queue> queue) {
    while (!queue->prompts.empty()) {
        Prompt next = std::move(queue->prompts.front());
        queue->prompts.pop_front();
        co_await typeOne(executor, std::move(next));
    }
    queue->typing = false;
}

// The input queue is serial: chunks queued one after another arrive in order with nothing between.
Task<void> PromptTyping::typeOne(Executor& executor, Prompt prompt) {
    if (prompt.chunks.empty())
        co_return;
    if (prompt.clearFirst) {
        prompt.process->send(std::string(InputEncoder::clearInput));
        co_await sleep(executor, clearPause);
    }
    for (std::size_t index = 0; index + 1 < prompt.chunks.size(); ++index)
        prompt.process->send(std::move(prompt.chunks[index]));
    // claude takes an Enter that follows a paste too closely as part of the paste.
    co_await sleep(executor, InputEncoder::enterDelay);
    prompt.process->send(std::move(prompt.chunks.back()));
}

} // namespace vantle
