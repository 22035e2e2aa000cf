#include "Platform/PathForm.h"

namespace vantle {

bool PathForm::isAbsolute(std::string_view path) {
    return path.starts_with('/');
}

std::optional<std::string> PathForm::root(std::string_view) {
    return std::nullopt;
}

std::string PathForm::comparable(std::string_view path) {
    return std::string(path);
}

std::vector<std::string> PathForm::fixedRoots() {
    return {"/"};
}

} // namespace vantle
