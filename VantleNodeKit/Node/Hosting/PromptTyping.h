#pragma once

#include "Platform/Executor.h"
#include "Platform/Task.h"
#include "VantleNodeKit/Node/Hosting/PTYProcess.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vantle {

// Types prompts into a session's terminal one after another, so that each reaches claude whole and in
// the order it was given: its pasted chunks, a pause, then Enter. Used on one executor only, whose
// timers make the pauses; the typing touches nothing but the prompts it was given.
class PromptTyping {
public:
    struct Prompt {
        std::shared_ptr<PTYProcess> process;
        // An interrupt may have left half a line in claude's input: clear it first.
        bool clearFirst = false;
        // The pasted chunks, Enter last.
        std::vector<std::string> chunks;
    };

    static constexpr std::chrono::milliseconds clearPause{100};

    explicit PromptTyping(Executor& executor);
    void type(Prompt prompt);

private:
    struct Queue {
        std::deque<Prompt> prompts;
        bool typing = false;
    };
    static Task<void> typeAll(Executor& executor, std::shared_ptr<Queue> queue);
    static Task<void> typeOne(Executor& executor, Prompt prompt);

    Executor& executor;
    const std::shared_ptr<Queue> queue = std::make_shared<Queue>();
};

} // namespace vantle
