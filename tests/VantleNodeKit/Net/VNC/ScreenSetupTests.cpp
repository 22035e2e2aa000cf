#include "Support/FileMode.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Net/VNC/ScreenSetup.h"
#include "VantleNodeKit/Net/VNC/VNCSecret.h"

#include <gtest/gtest.h>

namespace vantle::ScreenSetupTests {

using test::TemporaryFolder;

namespace {

const std::string saved =
    "화면 공유 비밀번호를 저장했어요. 이제 다른 기기에서 \"화면 보기\"를 누르면 바로 열려요";
const std::string eightBytesNote = "\n(VNC는 비밀번호 앞 8자만 써요)";

} // namespace

TEST(ScreenSetup, StoresThePasswordAndSaysWhenOnlyPartOfItCounts) {
    struct Case {
        std::string password;
        std::optional<int> port;
        std::string file;
        std::string text;
    };
    const Case cases[] = {
        {"secret\n", std::nullopt, R"({"password":"secret"})", saved},
        {"\r\n pass word \u2028", 5901, R"({"password":" pass word ","port":5901})", saved + eightBytesNote},
        {"twelve chars", 5901, R"({"password":"twelve chars","port":5901})", saved + eightBytesNote},
        {"12345678", 1, R"({"password":"12345678","port":1})", saved},
        {"가나다", 65535, R"({"password":"가나다","port":65535})", saved + eightBytesNote}, // 9 bytes
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const auto data = folder / "data" / "Vantle Node";
        auto result = ScreenSetup::save(c.password, c.port, data);
        ASSERT_TRUE(result) << c.password;
        EXPECT_EQ(*result, c.text);
        EXPECT_EQ(test::readFile(data / "vnc.json"), c.file);
        EXPECT_EQ(test::modeOf(data / "vnc.json"), 0600);
        EXPECT_EQ(test::modeOf(data), 0700);
    }
}

TEST(ScreenSetup, RefusesWithoutTouchingTheStoredFile) {
    TemporaryFolder folder;
    ASSERT_TRUE(ScreenSetup::save("first", 5900, folder.path()));
    const std::string before = test::readFile(folder / "vnc.json");
    struct Case {
        std::string password;
        std::optional<int> port;
        std::string message;
    };
    const Case cases[] = {
        {"\n", std::nullopt, "비밀번호가 비어 있어요"}, {"", 5900, "비밀번호가 비어 있어요"},
        {"second", 0, "포트는 1~65535 사이 숫자예요"},  {"second", 65536, "포트는 1~65535 사이 숫자예요"},
        {"second", -1, "포트는 1~65535 사이 숫자예요"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenSetup::save(c.password, c.port, folder.path()), std::unexpected(Failure{c.message}));
    }
    EXPECT_EQ(test::readFile(folder / "vnc.json"), before);

    test::writeFile(folder / "file", "");
    EXPECT_EQ(ScreenSetup::save("second", std::nullopt, folder / "file" / "data"),
              std::unexpected(Failure{"vnc.json을 쓰지 못했어요"}));
}

TEST(VNCSecret, ReadsWhatIsWrittenAndRefusesFilesWithoutAPassword) {
    EXPECT_EQ(VNCSecret::decode(R"({"password":"p","port":5901,"extra":true})"), (VNCSecret{5901, "p"}));
    EXPECT_EQ(VNCSecret::decode(R"({"password":"p","port":null})"), (VNCSecret{std::nullopt, "p"}));
    EXPECT_EQ(VNCSecret::decode(VNCSecret{7, "a\"b"}.encoded()), (VNCSecret{7, "a\"b"}));
    for (std::string_view unusable :
         {R"({"port":5901})", R"({"password":5})", R"({"password":"p","port":"5901"})", "[]", "", "{"}) {
        EXPECT_EQ(VNCSecret::decode(unusable), std::nullopt) << unusable;
    }
}

} // namespace vantle::ScreenSetupTests
