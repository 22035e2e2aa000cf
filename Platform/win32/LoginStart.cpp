#include "Platform/LoginStart.h"

#include "Platform/WindowsCommandLine.h"
#include "Platform/win32/WideText.h"

#include <windows.h>

namespace vantle {

namespace {

constexpr const wchar_t* runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Windows records that the user switched a Run value off (in the Task Manager or the
// settings); such a value stays but is not run.
constexpr const wchar_t* switchedOffKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::string LoginStart::path(const Environment&) const {
    return "HKEY_CURRENT_USER\\" + utf8Of(runKey) + "\\" + std::string(title);
}

std::expected<void, SystemError> LoginStart::register_(std::string_view command, const Environment&) const {
    const std::wstring name = wideOf(title);
    const std::wstring value = wideOf(command);
    // The data is the text with its terminating zero; the key is created when missing.
    const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, runKey, name.c_str(), REG_SZ, value.c_str(),
                                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        return std::unexpected(SystemError{"RegSetKeyValueW", static_cast<int>(status)});
    RegDeleteKeyValueW(HKEY_CURRENT_USER, switchedOffKey, name.c_str());
    return {};
}

bool LoginStart::unregister(const Environment&) const {
    const std::wstring name = wideOf(title);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, switchedOffKey, name.c_str());
    return RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, name.c_str()) == ERROR_SUCCESS;
}

std::optional<std::string> LoginStart::registeredValue(const Environment&) const {
    const std::wstring name = wideOf(title);
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, runKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size == 0)
        return std::nullopt;
    // One unit more than asked for, zeroed: the value may have changed since its size was read.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, runKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.resize(value.find(L'\0'));
    if (value.empty())
        return std::nullopt;
    return utf8Of(value);
}

std::string LoginStart::quote(std::string_view word) {
    return WindowsCommandLine::quote(word);
}

std::string LoginStart::command(const std::vector<std::string>& words) {
    if (words.empty())
        return {};
    return WindowsCommandLine::make(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
}

// The C runtime's rules: words end at blanks outside double quotes. In the program's name, the first
// word, quotes only group. In the other words, backslashes are literal except before a double quote,
// where each pair stands for one backslash and an odd one left over makes the quote literal; inside
// quotes, two double quotes stand for one.
std::optional<std::vector<std::string>> LoginStart::words(std::string_view command) {
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        while (at < command.size() && isBlank(command[at]))
            ++at;
        if (at == command.size())
            return words;
        const bool programName = words.empty();
        std::string word;
        bool quoted = false;
        for (; at < command.size() && (quoted || !isBlank(command[at])); ++at) {
            const char c = command[at];
            if (c == '\\' && !programName) {
                const std::size_t end = std::min(command.find_first_not_of('\\', at), command.size());
                const std::size_t run = end - at;
                const bool beforeQuote = end < command.size() && command[end] == '"';
                word.append(beforeQuote ? run / 2 : run, '\\');
                if (beforeQuote && run % 2 == 1) {
                    word += '"';
                    at = end;
                } else {
                    at = end - 1;
                }
            } else if (c == '"' && quoted && !programName && at + 1 < command.size() && command[at + 1] == '"') {
                word += '"';
                ++at;
            } else if (c == '"') {
                quoted = !quoted;
            } else {
                word += c;
            }
        }
        if (quoted)
            return std::nullopt;
        words.push_back(std::move(word));
    }
}

} // namespace vantle
