/*
 * Finds the slash commands to offer for a partly typed prompt. query() decides whether the text is
 * still a command name and yields the lower-cased search text; suggestions() matches that against
 * the given commands and the terminal-only ones, then describes and sorts the hits. The built-in
 * table only supplies descriptions and the leading group: a built-in that is in neither list is
 * not offered.
 */
#include "Core/SlashCommands.h"

#include "Platform/Unicode.h"

#include <algorithm>
#include <unordered_set>

namespace vantle {

namespace {

// The part after the last ":" that is followed by something ("plugin:name" gives "name").
std::string_view lastNonEmptyPart(std::string_view name) {
    // Trailing colons go first so that the last part is not empty: "a:b:" gives "b". A name of
    // colons alone gives an empty part.
    while (!name.empty() && name.back() == ':')
        name.remove_suffix(1);
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// 0 for a prefix match, 1 for a match inside the name, none for no match.
std::optional<int> rank(std::string_view name, std::string_view query) {
    // Only the name is lowered here, so a query with capitals would miss.
    const std::string lowered = Unicode::lowercased(name);
    // For "plugin:review", "plug" and "rev" both rank 0, while "view" ranks 1. An empty query is a
    // prefix of every name and ranks 0.
    if (lowered.starts_with(query) || lastNonEmptyPart(lowered).starts_with(query))
        return 0;
    if (lowered.find(query) != std::string::npos)
        return 1;
    return std::nullopt;
}

// Describes names that have no entry in builtins(); a colon anywhere marks one as coming from a
// plugin.
std::string describeOther(std::string_view name, bool isSkill) {
    const bool fromPlugin = name.find(':') != std::string_view::npos;
    if (isSkill)
        return fromPlugin ? "플러그인 스킬" : "스킬";
    return fromPlugin ? "플러그인 명령" : "명령";
}

// A match with its sort keys, kept apart from the Suggestion so that callers never see them.
struct Ranked {
    int rank;
    int group; // 0 built-in, 1 skill, 2 other command
    SlashCommands::Suggestion suggestion;
};

} // namespace

const std::map<std::string, std::string, std::less<>>& SlashCommands::builtins() {
    // Built on the first call and kept for the rest of the program, so references to its entries
    // stay valid. std::less<> lets suggestions() look up a string_view without building a string.
    static const std::map<std::string, std::string, std::less<>> table{
        {"add-dir", "작업 폴더 추가"},
        {"agents", "서브에이전트 관리"},
        {"autocompact", "자동 압축 설정"},
        {"clear", "대화를 비우고 새로 시작"},
        {"color", "프롬프트 색 바꾸기"},
        {"compact", "대화를 요약해 컨텍스트 줄이기"},
        {"config", "설정 열기"},
        {"context", "컨텍스트 사용량 보기"},
        {"doctor", "설치 상태 점검"},
        {"effort", "추론 노력 수준"},
        {"exit", "Claude Code 끝내기"},
        {"export", "대화 내보내기"},
        {"fast", "빠른 모드"},
        {"focus", "포커스 보기"},
        {"goal", "목표 정하기"},
        {"help", "도움말"},
        {"hooks", "훅 설정"},
        {"import", "다른 에이전트 설정 가져오기"},
        {"init", "CLAUDE.md 만들기"},
        {"insights", "사용 인사이트"},
        {"login", "로그인"},
        {"logout", "로그아웃"},
        {"mcp", "MCP 서버 관리"},
        {"memory", "메모리 파일 편집"},
        {"model", "모델 바꾸기"},
        {"output-style", "출력 스타일"},
        {"permissions", "권한 규칙"},
        {"recap", "지난 작업 요약"},
        {"reload-plugins", "플러그인 다시 읽기"},
        {"reload-skills", "스킬 다시 읽기"},
        {"rename", "세션 이름 바꾸기"},
        {"resume", "지난 대화 이어서 하기"},
        {"security-review", "보안 검토"},
        {"status", "상태 보기"},
        {"statusline", "상태줄 설정"},
        {"theme", "테마 바꾸기"},
        {"ultrareview", "클라우드 코드 리뷰"},
        {"usage", "요금제 사용량 보기"},
    };
    return table;
}

// Each of these names also has an entry in builtins(); one without it would be offered as an
// ordinary skill or command.
const std::vector<std::string>& SlashCommands::interactiveOnly() {
    static const std::vector<std::string> names{"add-dir", "exit",       "export", "help",        "hooks",
                                                "login",   "logout",     "memory", "permissions", "resume",
                                                "status",  "statusline", "theme"};
    return names;
}

std::vector<SlashCommands::Suggestion> SlashCommands::suggestions(std::string_view query,
                                                                  const std::vector<std::string>& commands,
                                                                  const std::set<std::string>& skills) {
    // The views point into `commands` and the static list, which both outlive this call; the names
    // are copied once they enter a Suggestion.
    std::vector<std::string_view> names;
    // A name in both lists, or twice in one, is offered once.
    std::unordered_set<std::string_view> seen;
    for (const auto* list : {&commands, &interactiveOnly()})
        for (const std::string& name : *list)
            if (seen.insert(name).second)
                names.push_back(name);

    std::vector<Ranked> ranked;
    for (std::string_view name : names) {
        const auto nameRank = rank(name, query);
        if (!nameRank)
            continue;
        // Looked up before the skills, so a skill that shares a built-in's name is shown as the
        // built-in.
        if (const auto builtin = builtins().find(name); builtin != builtins().end()) {
            ranked.push_back({*nameRank, 0, {std::string(name), builtin->second, true}});
            continue;
        }
        const bool isSkill = skills.contains(std::string(name));
        ranked.push_back(
            {*nameRank, isSkill ? 1 : 2, {std::string(name), describeOther(name, isSkill), false}});
    }
    // Rank weighs more than group: for "co", built-in "compact" (0, 0) comes before a skill
    // "code-style" (0, 1), and built-in "autocompact" (1, 0) follows both.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return std::tie(a.rank, a.group, a.suggestion.name) < std::tie(b.rank, b.group, b.suggestion.name);
    });

    std::vector<Suggestion> result;
    result.reserve(ranked.size());
    for (Ranked& entry : ranked)
        result.push_back(std::move(entry.suggestion));
    return result;
}

std::optional<std::string> SlashCommands::query(std::string_view text) {
    // "/Mod" gives "mod" and a lone "/" gives an empty query that matches everything. "/model
    // opus" gives none, since the white space shows that the name is complete.
    if (!text.starts_with('/') || Unicode::containsWhiteSpace(text))
        return std::nullopt;
    return Unicode::lowercased(text.substr(1));
}

} // namespace vantle
