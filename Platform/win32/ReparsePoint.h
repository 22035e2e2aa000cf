#pragma once

#include <windows.h>

namespace vantle {

// Whether a file opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) is a link: a symbolic link or a
// junction. Other reparse points, such as files a cloud drive keeps online only, are files.
bool isLink(HANDLE opened);

} // namespace vantle
