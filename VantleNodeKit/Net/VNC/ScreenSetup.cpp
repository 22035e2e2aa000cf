/*
 * Checks the password and port a user gives, then stores them through VNCSecret in the file whose
 * password VNCRelay uses to log in to this PC's VNC server. Both checks come before the folder is
 * created, so refused input leaves the disk untouched.
 */
#include "VantleNodeKit/Net/VNC/ScreenSetup.h"

#include "Platform/AtomicFile.h"
#include "Platform/Folder.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Net/VNC/VNCSecret.h"

namespace vantle {

namespace {

// VNC authentication keys its cipher with the first eight bytes of the password alone.
constexpr std::size_t vncPasswordBytes = 8;

} // namespace

std::expected<std::string, Failure> ScreenSetup::save(std::string_view password, std::optional<int> port,
                                                      const std::filesystem::path& dataDirectory) {
    const std::string_view kept = Unicode::trimLineBreaks(password);
    if (kept.empty())
        return std::unexpected(Failure{"비밀번호가 비어 있어요"});
    if (port && (*port < 1 || *port > 65535))
        return std::unexpected(Failure{"포트는 1~65535 사이 숫자예요"});
    const Failure unwritten{"vnc.json을 쓰지 못했어요"};
    if (!Folder::create(dataDirectory, FileAccess::ownerOnly))
        return std::unexpected(unwritten);
    const VNCSecret secret{port, std::string(kept)};
    if (!AtomicFile::replaceOnce(dataDirectory / fileName, secret.encoded(), FileAccess::ownerOnly))
        return std::unexpected(unwritten);
    std::string saved =
        "화면 공유 비밀번호를 저장했어요. 이제 다른 기기에서 \"화면 보기\"를 누르면 바로 열려요";
    // Counted in bytes: three Hangul syllables, nine bytes in UTF-8, already bring the note. The
    // password is stored whole all the same.
    if (kept.size() > vncPasswordBytes)
        saved += "\n(VNC는 비밀번호 앞 8자만 써요)";
    return saved;
}

} // namespace vantle
