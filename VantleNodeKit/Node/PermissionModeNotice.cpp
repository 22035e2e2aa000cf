#include "VantleNodeKit/Node/PermissionModeNotice.h"

namespace vantle {

std::string PermissionModeNotice::text(PermissionMode wanted, bool allowed, bool launchedWithFlag) {
    // claude offers the bypass mode only to a process started with it allowed.
    if (wanted == PermissionMode::bypassPermissions && !launchedWithFlag) {
        return allowed
                   ? "권한 확인 건너뛰기를 허용했어요. 이 세션을 다시 시작하면 켤 수 있어요."
                   : "권한 확인 건너뛰기는 꺼져 있어요. 이 PC의 설정 › 권한 확인 건너뛰기 허용을 켜 주세요.";
    }
    return std::string(wanted.title()) + "는 지금 켤 수 없어요. Claude Code 설정에서 먼저 허용해야 해요.";
}

} // namespace vantle
