/*
 * Formats an exception as "context: reason" and passes it to one process-wide sink, held in an
 * atomic so that it can be swapped while other threads report.
 */
#include "Platform/UnhandledError.h"

#include "Platform/StandardStream.h"

#include <atomic>
#include <string>

namespace vantle::UnhandledError {

namespace {

// Through StandardStream, so that an error's Korean text reads on a Windows console too.
void writeToStandardError(std::string_view message) {
    StandardStream::error().write(std::string(message) + '\n');
}

std::atomic<Sink> currentSink = writeToStandardError;

// An exception_ptr cannot be inspected directly, so it is rethrown and caught by type. It must not
// be null, which rethrow_exception does not allow.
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
