/*
 * Supplies the arguments for the usage probe and condenses the JSON lines it prints into one
 * value. Each line is decoded on its own and sorted by its type: the init message fills in what
 * claude offers, the result message the usage text. Lines of other types are passed over, so
 * output that was cut short still yields whatever arrived before. With no usable line, the probe
 * comes back with its fields empty.
 */
#include "Core/ClaudeProbe.h"

#include "Core/JSONValue.h"
#include "Platform/TextLines.h"

namespace vantle {

namespace {

// Null when the member is absent or not a string. The pointer refers into `line`, so it is valid
// just as long as that value.
const std::string* memberText(const JSONValue& line, std::string_view key) {
    const JSONValue* member = line.subscript(key);
    return member ? member->stringValue() : nullptr;
}

// Keeps the order of the array and skips elements that are not strings; a null pointer or a value
// that is no array gives an empty list.
std::vector<std::string> strings(const JSONValue* array) {
    std::vector<std::string> result;
    if (const JSONValue::Array* elements = array ? array->arrayValue() : nullptr) {
        for (const JSONValue& element : *elements) {
            if (const std::string* text = element.stringValue())
                result.push_back(*text);
        }
    }
    return result;
}

// Commands beginning with "__" are claude's own internals, not for the user to type.
std::vector<std::string> offeredCommands(const JSONValue* array) {
    std::vector<std::string> commands = strings(array);
    std::erase_if(commands, [](const std::string& name) { return name.starts_with("__"); });
    return commands;
}

// Overwrites all three fields, so a later init line without a model clears the one read earlier
// instead of mixing two messages.
void takeInit(ClaudeProbe& probe, const JSONValue& line) {
    probe.slashCommands = offeredCommands(line.subscript("slash_commands"));
    const std::vector<std::string> skills = strings(line.subscript("skills"));
    probe.skills = std::set<std::string>(skills.begin(), skills.end());
    const std::string* model = memberText(line, "model");
    probe.model = model ? std::optional(*model) : std::nullopt;
}

} // namespace

const std::vector<std::string>& ClaudeProbe::arguments() {
    // The parser depends on the stream-json format chosen here, which puts one object on each
    // line.
    static const std::vector<std::string> probe{"-p",
                                                "--no-session-persistence",
                                                "--settings",
                                                R"({"disableAllHooks":true})",
                                                "--output-format",
                                                "stream-json",
                                                "--verbose",
                                                "/usage"};
    return probe;
}

ClaudeProbe ClaudeProbe::parse(std::string_view output) {
    ClaudeProbe probe;
    // One JSON text per line. Only LF ends a line: JSON writers leave U+2028, U+2029 and NEL
    // unescaped inside strings, and splitting there would lose the line.
    for (std::string_view text : TextLines::split(output)) {
        if (text.empty())
            continue;
        const auto line = JSONValue::decode(text);
        // Member lookups below expect an object, so a decoded number, string or array is dropped
        // as well.
        if (!line || line->kind() != JSONValue::Kind::object)
            continue;
        const std::string* type = memberText(*line, "type");
        const std::string* subtype = memberText(*line, "subtype");
        if (type && *type == "system" && subtype && *subtype == "init") {
            takeInit(probe, *line);
        } else if (type && *type == "result") {
            const std::string* result = memberText(*line, "result");
            // A result line whose "result" is not a string resets the text to absent.
            probe.resultText = result ? std::optional(*result) : std::nullopt;
        }
    }
    return probe;
}

} // namespace vantle
