#include "Platform/UnhandledError.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace vantle::UnhandledError {

namespace {

void writeToStandardError(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

std::atomic<Sink> currentSink = writeToStandardError;

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

} // namespace

void setSink(Sink sink) {
    currentSink.store(sink ? sink : writeToStandardError);
}

void report(std::string_view context, std::exception_ptr error) {
    std::string message(context);
    message += ": ";
    message += describe(error);
    currentSink.load()(message);
}

} // namespace vantle::UnhandledError
