/*
 * Turns error kinds into short Korean phrases by searching a fixed table from the top. An error
 * number is first cast to a kind, and the number itself is shown when the table has no row for it.
 */
#include "Platform/ErrorWords.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vantle {

std::optional<std::string> ErrorWords::of(std::errc kind) {
    // Each read after a colon, as in "설정을 저장하지 못했어요: 디스크 공간이 부족해요".
    static constexpr std::pair<std::errc, std::string_view> words[] = {
        {std::errc::no_such_file_or_directory, "파일이나 폴더가 없어요"},
        {std::errc::permission_denied, "접근할 수 없어요"},
        {std::errc::operation_not_permitted, "허용되지 않은 작업이에요"},
        {std::errc::file_exists, "이미 있어요"},
        {std::errc::not_a_directory, "폴더가 아니에요"},
        {std::errc::is_a_directory, "파일이 아니라 폴더예요"},
        {std::errc::directory_not_empty, "폴더가 비어 있지 않아요"},
        {std::errc::no_space_on_device, "디스크 공간이 부족해요"},
        {std::errc::file_too_large, "파일이 너무 커요"},
        {std::errc::filename_too_long, "이름이나 경로가 너무 길어요"},
        {std::errc::read_only_file_system, "읽기 전용인 곳이에요"},
        {std::errc::too_many_symbolic_link_levels, "링크가 너무 여러 번 이어져요"},
        {std::errc::device_or_resource_busy, "사용 중이에요"},
        {std::errc::text_file_busy, "실행 중인 파일이에요"},
        {std::errc::resource_unavailable_try_again, "지금은 쓸 수 없어요"},
        {std::errc::cross_device_link, "다른 드라이브로는 옮길 수 없어요"},
        {std::errc::too_many_files_open, "열린 파일이 너무 많아요"},
        {std::errc::too_many_files_open_in_system, "열린 파일이 너무 많아요"},
        {std::errc::not_enough_memory, "메모리가 부족해요"},
        {std::errc::io_error, "입출력 오류가 났어요"},
        {std::errc::invalid_argument, "잘못된 값이에요"},
        {std::errc::broken_pipe, "연결이 끊겼어요"},
        {std::errc::interrupted, "작업이 중단됐어요"},
        {std::errc::not_supported, "지원하지 않는 작업이에요"},
    };
    // The first matching row wins. On Linux EWOULDBLOCK has the same value as EAGAIN, so it finds
    // the row for resource_unavailable_try_again.
    const auto found = std::ranges::find(words, kind, &std::pair<std::errc, std::string_view>::first);
    if (found == std::end(words))
        return std::nullopt;
    return std::string(found->second);
}

std::string ErrorWords::ofNumber(int number) {
    // The cast holds because the enumerators of std::errc have the values of the matching errno
    // macros: 2 is ENOENT and finds the first row. A number without a row, such as 0, gives "시스템
    // 오류 0".
    return of(static_cast<std::errc>(number)).value_or("시스템 오류 " + std::to_string(number));
}

} // namespace vantle
