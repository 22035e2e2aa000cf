#include "Platform/SecretFile.h"

#include "Platform/AtomicFile.h"
#include "Platform/Folder.h"
#include "Platform/NodeLog.h"
#include "Platform/UTF8Path.h"

namespace vantle {

void SecretFile::write(std::string_view bytes, const std::filesystem::path& file) {
    // A folder that cannot be made shows in the write's own error.
    (void)Folder::create(file.parent_path(), FileAccess::ownerOnly);
    if (auto written = AtomicFile::replace(file, bytes, FileAccess::ownerOnly); !written)
        NodeLog::error(utf8Text(file.filename()) + " 저장 실패: " + written.error().systemWords());
}

} // namespace vantle
