#include "VantleNodeKit/Transport/HTTPClientFailure.h"

#include <cmath>

namespace vantle {

HTTPClientFailure HTTPClientFailure::connect(std::string address) {
    return {Kind::connect, address + "에 연결하지 못했어요"};
}

HTTPClientFailure HTTPClientFailure::timeout(double seconds) {
    double whole = std::isfinite(seconds) ? std::trunc(seconds) : 0;
    return {Kind::timeout, std::to_string(static_cast<long long>(whole)) + "초 동안 답이 없어요"};
}

HTTPClientFailure HTTPClientFailure::closed() {
    return {Kind::closed, "답 도중 연결이 끊겼어요"};
}

HTTPClientFailure HTTPClientFailure::malformed() {
    return {Kind::malformed, "답을 읽지 못했어요"};
}

} // namespace vantle
