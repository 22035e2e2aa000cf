/*
 * Tells a link by the attributes and reparse tag read from its open handle; a failed query answers
 * false.
 */
#include "Platform/win32/ReparsePoint.h"

namespace vantle {

bool isLink(HANDLE opened) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

} // namespace vantle
